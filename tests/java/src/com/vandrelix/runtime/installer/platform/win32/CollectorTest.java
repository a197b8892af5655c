package com.vandrelix.runtime.installer.platform.win32;

import static com.vandrelix.runtime.installer.platform.win32.Fixtures.HKCU;
import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import com.vandrelix.api.windows.WinRegistry;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import velonar.javatest.Check;

/**
 * JNI under a real moving collector and real threads: results of every kind checked call after
 * call with collections and allocation between them, and many threads on the natives at once.
 */
final class CollectorTest {
  private CollectorTest() {}

  /** Garbage of many sizes, some kept a while, so that the collector moves what survives. */
  private static final List<Object> kept = new ArrayList<Object>();

  private static void churn(int round) {
    for (int i = 0; i < 20; ++i) {
      Object garbage = (i % 3 == 0) ? new byte[1 + (round * 7 + i * 131) % 20000]
          : (i % 3 == 1) ? new String[1 + i] : new StringBuilder("x" + round + i).toString();
      if (i % 5 == 0) keep(garbage);
    }
    if (round % 50 == 0) System.gc();
  }

  // Synchronized: the threads of testTwelveThreads... churn at once.
  private static synchronized void keep(Object garbage) {
    kept.add(garbage);
    while (kept.size() > 100) kept.remove(0);
  }

  static void testThousandsOfResultsCheckedWithCollectionsBetween() {
    String key = Fixtures.newKey("collector");
    try {
      String text = "text \u00e9\ud83d\ude00";
      String[] multi = {"first", "second \u00fc", "third"};
      byte[] bytes = Fixtures.pattern(5000, 3);
      String expand = "%PATH%;x";
      require(Registry.setValue0(HKCU, key, "s", text, 1, 0), "String");
      require(Registry.setValue0(HKCU, key, "i", 0x12345678, 2, 0), "Integer");
      require(Registry.setValue0(HKCU, key, "m", multi, 3, 0), "String[]");
      require(Registry.setValue0(HKCU, key, "b", bytes, 4, 0), "byte[]");
      require(Registry.setValue0(HKCU, key, "e", expand, 5, 0), "ExpandString");
      for (int i = 0; i < 40; ++i) require(Registry.createKey0(HKCU, key + "\\k" + i, 0), "subkey");
      String[] names = {"b", "e", "i", "m", "s"};
      int wrong = 0;
      for (int round = 0; round < 1000 && wrong < 5; ++round) {
        Object s = Registry.getValue0(HKCU, key, "s", 0);
        churn(round);
        Object n = Registry.getValue0(HKCU, key, "i", 0);
        Object m = Registry.getValue0(HKCU, key, "m", 0);
        churn(round);
        Object b = Registry.getValue0(HKCU, key, "b", 0);
        Object e = Registry.getValue0(HKCU, key, "e", 0);
        String[] values = Registry.enumValues0(HKCU, key, 0);
        String[] subkeys = Registry.enumSubKeys0(HKCU, key, 0);
        String[] env = Misc.getEnvVarPairs0();
        churn(round);
        boolean good = text.equals(s)
            && Integer.valueOf(0x12345678).equals(n)
            && Arrays.equals(multi, (Object[]) m)
            && Arrays.equals(bytes, (byte[]) b)
            && e instanceof WinRegistry.ExpandString && expand.equals(((WinRegistry.ExpandString) e).value)
            && values != null && values.length == 5 && sortedEquals(names, values)
            && subkeys != null && subkeys.length == 40
            && env != null && env.length > 5 && env[0] != null;
        if (!good) {
          ++wrong;
          Check.expect(false, "round " + round + ": " + Check.show(s) + " " + n + " "
              + Check.show(m) + " " + Check.show(b) + " " + Check.show(values));
        }
      }
      expectEqual(0, wrong, "every result of every round");
    } finally {
      Registry.deleteKey0(HKCU, key, false, 0);
    }
  }

  private static boolean sortedEquals(String[] sorted, String[] names) {
    String[] copy = names.clone();
    Arrays.sort(copy);
    return Arrays.equals(sorted, copy);
  }

  /** Runs the bodies on threads of their own at once; the failures they report. */
  private static void together(List<Runnable> bodies) throws InterruptedException {
    final Object gate = new Object();
    final boolean[] open = new boolean[1];
    List<Thread> threads = new ArrayList<Thread>();
    for (final Runnable body : bodies) {
      Thread t = new Thread() {
        public void run() {
          synchronized (gate) {
            while (!open[0]) {
              try {
                gate.wait();
              } catch (InterruptedException e) {
                return;
              }
            }
          }
          try {
            body.run();
          } catch (Throwable e) {
            Check.expect(false, "a thread threw " + e);
          }
        }
      };
      t.start();
      threads.add(t);
    }
    synchronized (gate) {
      open[0] = true;
      gate.notifyAll();
    }
    for (Thread t : threads) t.join();
  }

  static void testTwelveThreadsOnRegistryFolderAndPipeNativesAtOnce() throws Exception {
    final int rounds = 300;
    List<Runnable> bodies = new ArrayList<Runnable>();
    // Four on the registry, each under a key of its own.
    for (int r = 0; r < 4; ++r) {
      final String key = Fixtures.newKey("thread" + r);
      bodies.add(new Runnable() {
        public void run() {
          try {
            for (int i = 0; i < rounds; ++i) {
              String v = "value " + i + " of " + key;
              expect(Registry.setValue0(HKCU, key, "v", v, 1, 0), "setValue0 on a thread");
              if (!expectEqual(v, Registry.getValue0(HKCU, key, "v", 0), "getValue0")) return;
              String[] names = Registry.enumValues0(HKCU, key, 0);
              if (!expect(names != null && names.length == 1, "enumValues0")) return;
              churn(i);
            }
          } finally {
            Registry.deleteKey0(HKCU, key, false, 0);
          }
        }
      });
    }
    // Four on the folders.
    final String windows = FolderInfo.getWindowsDirectory0();
    for (int f = 0; f < 4; ++f) {
      bodies.add(new Runnable() {
        public void run() {
          for (int i = 0; i < rounds; ++i) {
            if (!expectEqual(windows, FolderInfo.getWindowsDirectory0(), "Windows directory")) return;
            if (!expect(FolderInfo.getSpecialFolder0(1 + i % 11, false) != null, "special")) return;
            if (!expect(FolderInfo.getSystemDirectory0() != null, "system")) return;
            churn(i);
          }
        }
      });
    }
    // Two pipes, each a listener thread and a client thread of this process.
    for (int p = 0; p < 2; ++p) {
      final String pipe = "\\\\.\\pipe\\" + velonar.javatest.Library.uniqueName("velonar-threads");
      final long listener = Win32CommunicationBackend.createListener0(pipe);
      require(listener != -1, "createListener0");
      bodies.add(new Runnable() {
        public void run() {
          try {
            if (!expect(Win32CommunicationBackend.connectNamedPipe0(listener), "connect")) return;
            for (int i = 0; i < rounds; ++i) {
              byte[] got = Win32CommunicationBackend.readDataBlock0(listener);
              if (!expectEqual(Fixtures.pattern(i * 37, i), got, "block " + i)) return;
              if (!expect(Win32CommunicationBackend.writeDataBlock0(listener, got), "echo")) return;
            }
          } finally {
            Win32CommunicationBackend.disconnectNamedPipe0(listener);
            Win32CommunicationBackend.closeHandle0(listener);
          }
        }
      });
      bodies.add(new Runnable() {
        public void run() {
          long client = Win32CommunicationBackend.connectClient0(pipe);
          if (!expect(client != 0 && client != -1, "connectClient0")) return;
          try {
            for (int i = 0; i < rounds; ++i) {
              byte[] block = Fixtures.pattern(i * 37, i);
              if (!expect(Win32CommunicationBackend.writeDataBlock0(client, block), "write")) return;
              if (!expectEqual(block, Win32CommunicationBackend.readDataBlock0(client), "echo"))
                return;
              churn(i);
            }
          } finally {
            Win32CommunicationBackend.closeHandle0(client);
          }
        }
      });
    }
    together(bodies);
  }
}
