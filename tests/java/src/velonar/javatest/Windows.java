package velonar.javatest;

/**
 * The suite's own natives (javatest.dll): what Java code lacks to drive the library's dialogs as
 * the native dialog tests do (but the common controls 6, which the library brings), to wait on
 * named events, and to write registry data too large for a small heap. Nothing here calls
 * velonar.dll.
 */
public final class Windows {
  private Windows() {}

  public static native int processId();

  /** A manual-reset event of that name, made unsignalled; 0 when it cannot be made. */
  public static native long createEvent(String name);

  /** True when the event is signalled within the time. */
  public static native boolean waitEvent(long event, int timeoutMs);

  public static native void closeHandle(long handle);

  /** True when the process ends within the time (or is gone already). */
  public static native boolean waitProcess(int processId, int timeoutMs);

  /** A plain visible top-level window of the calling thread. */
  public static native long createOwnerWindow(int x, int y, int width, int height);

  public static native void destroyWindow(long window);

  /** A visible top-level window of this process with this exact title; 0 when none in time. */
  public static native long waitForDialog(String title, int timeoutMs);

  /** The owner of a window (GW_OWNER); 0 for none. */
  public static native long owner(long window);

  public static native boolean postMessage(long window, int message, long wParam, long lParam);

  public static native long sendMessage(long window, int message, long wParam, long lParam);

  /** The child with this control id; 0 for none. */
  public static native long child(long window, int id);

  /** Types the name into the file dialog's name box and presses its OK button. */
  public static native boolean confirmFileDialog(long dialog, String fileName);

  /** Presses the Cancel button of a dialog. */
  public static native boolean cancelDialog(long dialog);

  /**
   * Writes a REG_MULTI_SZ value under HKEY_CURRENT_USER: count strings of length units each
   * ('a' to 'z' in turn), through the registry functions themselves.
   */
  public static native boolean writeMultiString(String path, String name, int count, int length);

  /** Writes a value of any registry type with these data bytes under HKEY_CURRENT_USER. */
  public static native boolean writeValue(String path, String name, int type, byte[] data);

  /**
   * The entries of an object's discretionary access list ({@code GetNamedSecurityInfoW}), each
   * as {@code "<SID> <type> <mask in hex> <flags in hex>"}; null when it cannot be read.
   */
  public static native String[] accessEntries(String objectName, boolean registryKey);

  /** Writes raw bytes into a pipe handle the library returned; true when all were written. */
  public static native boolean writeRaw(long handle, byte[] data);

  /**
   * Registers, in the calling thread's single-threaded apartment, a directory object picker of
   * the suite's own for the picker's class, which hands out one selection per name with the
   * SID of the same index; false when it cannot be registered.
   */
  public static native boolean startFakePicker(String[] names, String[] sids);

  /** Revokes the fake picker; the number of its objects still alive (0 when all released). */
  public static native int stopFakePicker();

  /** The owner the fake picker was shown over. */
  public static native long fakePickerOwner();
}
