package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import velonar.javatest.Library;

/** Two virtual machine processes, one pipe: the listener here, PipePeer the client. */
final class IpcTest {
  private IpcTest() {}

  private static Process startPeer(String pipe, String mode) throws Exception {
    String avian = Library.buildFile("avian\\avian.exe");
    return Runtime.getRuntime().exec(new String[] {avian, "-cp", "java-tests/classes",
        Library.PACKAGE + ".PipePeer", pipe, mode});
  }

  /** Connects the peer and reads its process id, checked alive while it waits for blocks. */
  private static int accept(long listener) {
    require(Win32CommunicationBackend.connectNamedPipe0(listener), "connectNamedPipe0");
    byte[] id = Win32CommunicationBackend.readDataBlock0(listener);
    require(id != null, "the peer's first block");
    int pid = Integer.parseInt(new String(id));
    expect(pid != Win32CommunicationBackend.getCurrentProcessId0(), "the peer is another process");
    expect(Win32CommunicationBackend.isProcessAlive0(pid), "the peer is alive while it waits");
    return pid;
  }

  static void testBlocksBothWaysThenTheEndOfTheStream() throws Exception {
    String pipe = "\\\\.\\pipe\\" + Library.uniqueName("velonar-two-vms");
    long listener = Win32CommunicationBackend.createListener0(pipe);
    require(listener != -1, "createListener0");
    expectEqual(-1L, Win32CommunicationBackend.createListener0(pipe), "the name is taken");
    Process peer = startPeer(pipe, "echo");
    try {
      int pid = accept(listener);
      for (int i = 0; i < PipePeer.SIZES.length; ++i) {
        int size = PipePeer.SIZES[i];
        expect(Win32CommunicationBackend.writeDataBlock0(listener, PipePeer.block(size, i)),
            "writeDataBlock0 of " + size + " bytes");
        expectEqual(PipePeer.block(size, 100 + i), Win32CommunicationBackend.readDataBlock0(listener),
            "the peer's block of " + size + " bytes");
      }
      expectEqual(null, Win32CommunicationBackend.readDataBlock0(listener),
          "null once the peer closed its end");
      expectEqual(0, peer.waitFor(), "the peer's status (its checks)");
      expect(!Win32CommunicationBackend.isProcessAlive0(pid), "the peer is gone once it ended");
    } finally {
      Win32CommunicationBackend.disconnectNamedPipe0(listener);
      Win32CommunicationBackend.closeHandle0(listener);
    }
  }

  static void testThePeerReadsTheEndOfTheStream() throws Exception {
    String pipe = "\\\\.\\pipe\\" + Library.uniqueName("velonar-two-vms");
    long listener = Win32CommunicationBackend.createListener0(pipe);
    require(listener != -1, "createListener0");
    Process peer = startPeer(pipe, "drain");
    int pid;
    try {
      pid = accept(listener);
      for (int i = 0; i < PipePeer.SIZES.length; ++i) {
        expect(Win32CommunicationBackend.writeDataBlock0(listener,
            PipePeer.block(PipePeer.SIZES[i], i)), "writeDataBlock0 of " + PipePeer.SIZES[i]);
      }
    } finally {
      Win32CommunicationBackend.disconnectNamedPipe0(listener);
      Win32CommunicationBackend.closeHandle0(listener);
    }
    expectEqual(0, peer.waitFor(), "the peer read every block, then null (its status)");
    expect(!Win32CommunicationBackend.isProcessAlive0(pid), "the peer is gone once it ended");
  }
}
