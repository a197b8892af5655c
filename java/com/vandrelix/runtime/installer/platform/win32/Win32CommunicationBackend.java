package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class Win32CommunicationBackend {
  private Win32CommunicationBackend() {}

  static native long getInvalidHandle0();
  static native long createListener0(String pipePath);
  static native byte[] readDataBlock0(long handle);
  static native boolean writeDataBlock0(long handle, byte[] payload);
  static native long connectClient0(String pipePath);
  static native boolean connectNamedPipe0(long listener);
  static native void disconnectNamedPipe0(long listener);
  static native void closeHandle0(long handle);
  static native boolean isProcessAlive0(int processId);
  static native int getCurrentProcessId0();
}
