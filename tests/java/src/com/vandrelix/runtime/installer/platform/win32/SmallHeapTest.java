package com.vandrelix.runtime.installer.platform.win32;

import static com.vandrelix.runtime.installer.platform.win32.Fixtures.HKCU;
import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import velonar.javatest.Check;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * Requests a small heap (these cases run with -Xmx8m) must refuse: the native's failure value,
 * an OutOfMemoryError the Java code catches, and the virtual machine goes on.
 */
final class SmallHeapTest {
  private SmallHeapTest() {}

  /** The length of a block, little-endian, as the pipe carries it. */
  private static byte[] lengthOf(int length) {
    return new byte[] {(byte) length, (byte) (length >>> 8), (byte) (length >>> 16),
        (byte) (length >>> 24)};
  }

  static void testABlockOfSixtyFourMebibytesIsRefused() throws Exception {
    String pipe = "\\\\.\\pipe\\" + Library.uniqueName("velonar-small-heap");
    long listener = Win32CommunicationBackend.createListener0(pipe);
    require(listener != -1, "createListener0");
    final long client = Win32CommunicationBackend.connectClient0(pipe);
    require(client != 0 && client != -1, "connectClient0");
    // The length of a 64 MiB block and the first 2 MiB of its payload, the thirty-second after
    // which the reader makes the array; then the client's end is closed. A thread of its own
    // writes them, in writes of 32 KiB: the pipe holds 64 KiB.
    Thread writer = new Thread(new Runnable() {
      public void run() {
        boolean ok = Windows.writeRaw(client, lengthOf(64 << 20));
        byte[] part = new byte[32768];
        for (int sent = 0; ok && sent < (2 << 20); sent += part.length) {
          ok = Windows.writeRaw(client, part);
        }
        Win32CommunicationBackend.closeHandle0(client);
      }
    });
    writer.start();
    try {
      require(Win32CommunicationBackend.connectNamedPipe0(listener), "connectNamedPipe0");
      boolean refused = false;
      try {
        byte[] block = Win32CommunicationBackend.readDataBlock0(listener);
        expect(false, "a 64 MiB block in an 8 MiB heap gave " + Check.show(block)
            + " without an OutOfMemoryError");
      } catch (OutOfMemoryError e) {
        refused = true;
      }
      expect(refused, "the virtual machine's OutOfMemoryError reaches the Java code");
    } finally {
      // Disconnected first: a writer that a reader which stopped early left blocked then ends.
      Win32CommunicationBackend.disconnectNamedPipe0(listener);
      writer.join();
      Win32CommunicationBackend.closeHandle0(listener);
    }
    expectEqual(-1L, Win32CommunicationBackend.getInvalidHandle0(), "a native after the refusal");
  }

  static void testALengthWhoseBytesDoNotFollowCostsNoArray() throws Exception {
    String pipe = "\\\\.\\pipe\\" + Library.uniqueName("velonar-small-heap");
    long listener = Win32CommunicationBackend.createListener0(pipe);
    require(listener != -1, "createListener0");
    long client = Win32CommunicationBackend.connectClient0(pipe);
    require(client != 0 && client != -1, "connectClient0");
    try {
      require(Win32CommunicationBackend.connectNamedPipe0(listener), "connectNamedPipe0");
      // The length of a 64 MiB block and three bytes; then the client's end is closed, so that
      // a read past what is there ends instead of waiting. The array is never asked for.
      require(Windows.writeRaw(client, lengthOf(64 << 20)), "the block's length is written");
      require(Windows.writeRaw(client, new byte[] {1, 2, 3}), "three bytes are written");
      Win32CommunicationBackend.closeHandle0(client);
      client = -1;
      expectEqual(null, Win32CommunicationBackend.readDataBlock0(listener),
          "a 64 MiB length with three bytes in an 8 MiB heap");
    } catch (OutOfMemoryError e) {
      expect(false, "an array asked for a length whose bytes did not follow: " + e);
    } finally {
      Win32CommunicationBackend.closeHandle0(client);
      Win32CommunicationBackend.disconnectNamedPipe0(listener);
      Win32CommunicationBackend.closeHandle0(listener);
    }
  }

  static void testAVeryLargeMultiStringIsRefused() {
    String key = Fixtures.newKey("small-heap");
    try {
      // 50000 strings of 160 units: 16 MB of text, twice the heap.
      require(Windows.writeMultiString(key, "big", 50000, 160), "the large value is written");
      require(Registry.setValue0(HKCU, key, "small", new String[] {"a", "b"}, 3, 0), "a small one");
      boolean refused = false;
      try {
        Object value = Registry.getValue0(HKCU, key, "big", 0);
        expect(false, "16 MB of strings in an 8 MiB heap: "
            + (value == null ? "null" : value.getClass().getName()));
      } catch (OutOfMemoryError e) {
        refused = true;
      }
      expect(refused, "the virtual machine's OutOfMemoryError reaches the Java code");
      expectEqual(new String[] {"a", "b"}, Registry.getValue0(HKCU, key, "small", 0),
          "a small multi-string after the refusal");
    } finally {
      Registry.deleteKey0(HKCU, key, false, 0);
    }
  }
}
