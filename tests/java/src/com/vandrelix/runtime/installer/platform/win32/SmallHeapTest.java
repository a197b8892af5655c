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

  static void testABlockOfSixtyFourMebibytesIsRefused() throws Exception {
    String pipe = "\\\\.\\pipe\\" + Library.uniqueName("velonar-small-heap");
    long listener = Win32CommunicationBackend.createListener0(pipe);
    require(listener != -1, "createListener0");
    long client = Win32CommunicationBackend.connectClient0(pipe);
    require(client != 0 && client != -1, "connectClient0");
    try {
      require(Win32CommunicationBackend.connectNamedPipe0(listener), "connectNamedPipe0");
      // The length of a 64 MiB block and the start of its payload; then the client's end is
      // closed, so that a read past what is there ends instead of waiting.
      int length = 64 * 1024 * 1024;
      byte[] prefix = {(byte) length, (byte) (length >>> 8), (byte) (length >>> 16),
          (byte) (length >>> 24), 1, 2, 3};
      require(Windows.writeRaw(client, prefix), "the block's length is written");
      Win32CommunicationBackend.closeHandle0(client);
      client = -1;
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
      Win32CommunicationBackend.closeHandle0(client);
      Win32CommunicationBackend.disconnectNamedPipe0(listener);
      Win32CommunicationBackend.closeHandle0(listener);
    }
    expectEqual(-1L, Win32CommunicationBackend.getInvalidHandle0(), "a native after the refusal");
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
