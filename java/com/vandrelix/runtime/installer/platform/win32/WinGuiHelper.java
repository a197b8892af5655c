package com.vandrelix.runtime.installer.platform.win32;

/**
 * The native window handle of a Java window, which the dialogs of {@link VistaFileChooser}
 * and {@link VistaTaskDialog} take as their owner.
 */
public final class WinGuiHelper {
  private WinGuiHelper() {}

  /**
   * Calls, on a window object, the method that returns its native window handle ({@code HWND}),
   * found by reflection on the Java side, and returns what it returns.
   *
   * <p>The first call that resolves its {@code Method} keeps it for the life of the process:
   * later calls invoke that method, whatever {@code Method} they pass. The method is called only
   * on an instance of the class that declares it. An exception thrown by the method stays
   * pending and reaches the caller when the native returns. Returns once the method has; any
   * thread may call.
   *
   * <p>The handle is returned whole. The 32-bit library's dialogs use the low half of the
   * {@code long} as the window handle, the 64-bit library's the whole {@code long}.
   *
   * @param handleMethod an instance method that takes no arguments and returns the handle as a
   *     {@code long}
   * @param window the object to call it on
   * @return the handle the method returned; 0 (no owner, to the dialogs) when the window is
   *     null, the method cannot be resolved (null, or not a {@code Method}) or the window is not
   *     an instance of its class. When the method throws, its exception stays pending and the
   *     result means nothing.
   */
  static native long getHwnd0(java.lang.reflect.Method handleMethod, Object window);
}
