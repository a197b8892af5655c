package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import velonar.javatest.Library;

/**
 * Pipes through the public API: a listener here and the client in a second virtual machine,
 * blocks both ways, the end of the stream on either side; the failures of a name in use, of a
 * peer gone and of a pipe that is not there.
 */
final class PipesTest {
  private PipesTest() {}

  static final int[] SIZES = {0, 1, 65536, 1024 * 1024 + 3};

  static byte[] block(int size, int seed) {
    byte[] b = new byte[size];
    for (int i = 0; i < size; ++i) b[i] = (byte) (i * 31 + seed);
    return b;
  }

  static void testASecondVirtualMachineAnswersEachBlock() throws Exception {
    final String name = Library.uniqueName("velonar-api-pipe");
    Pipes.Pipe listener = Pipes.listen(name);
    try {
      expect(listener.isListener() && listener.path().equals("\\\\.\\pipe\\" + name), "the listener of " + listener.path());
      ApiFixtures.expectFailure("a second listener of the name", new ApiFixtures.Call() {
        public void run() {
          Pipes.listen(name);
        }
      }, 231, 5);
      String avian = Library.buildFile("avian\\avian.exe");
      Process peer = Runtime.getRuntime().exec(new String[] {avian,
          "-Dvelonar.library.path=" + new File("velonar.dll").getAbsoluteFile().getParent(),
          "-cp", "java-tests/classes", "com.vandrelix.velonar.PipesPeer", name});
      listener.waitForClient();
      int pid = Integer.parseInt(new String(listener.read()));
      expect(pid != Processes.currentId() && Processes.isAlive(pid), "the peer is another process, alive");
      for (int i = 0; i < SIZES.length; ++i) {
        byte[] sent = block(SIZES[i], i);
        listener.write(sent);
        expectEqual(PipesPeer.reversed(sent), listener.read(), "the peer's answer to " + SIZES[i] + " bytes");
      }
      listener.disconnect();
      expectEqual(0, peer.waitFor(), "the peer read the end of the stream and ended (its status)");
      expect(!Processes.isAlive(pid), "the peer is gone");
    } catch (WindowsException e) {
      expect(false, "the pipe: " + e.getMessage());
    } finally {
      listener.close();
      listener.close();
    }
    try {
      listener.read();
      expect(false, "a read after close");
    } catch (IllegalStateException e) {
      expect(true, "a read after close refused: " + e.getMessage());
    }
  }

  // One virtual machine, two threads: the client's close is the end of the listener's stream,
  // and a write to a peer gone fails with Windows' code.
  static void testTheEndOfTheStreamAndAPeerGone() throws Exception {
    final String name = Library.uniqueName("velonar-api-pipe");
    final Pipes.Pipe listener = Pipes.listen(name);
    final byte[][] got = new byte[1][];
    Thread client = new Thread(new Runnable() {
      public void run() {
        Pipes.Pipe end = Pipes.connect(name);
        try {
          end.write(new byte[] {1, 2, 3});
          got[0] = end.read();
        } finally {
          end.close();
        }
      }
    });
    client.start();
    try {
      listener.waitForClient();
      expectEqual(new byte[] {1, 2, 3}, listener.read(), "the client's block");
      listener.write(new byte[] {4});
      client.join();
      expectEqual(new byte[] {4}, got[0], "read by the client");
      expectEqual(null, listener.read(), "the client closed: the end of the stream");
      ApiFixtures.expectFailure("a block to a peer gone", new ApiFixtures.Call() {
        public void run() {
          listener.write(new byte[] {5});
        }
      }, 232, 109, 233);
    } finally {
      listener.disconnect();
      listener.close();
    }
  }
}
