package org.example.setup;

import com.vandrelix.runtime.installer.platform.win32.FolderInfo;
import com.vandrelix.runtime.installer.platform.win32.Registry;
import com.vandrelix.runtime.installer.platform.win32.Velonar;
import com.vandrelix.runtime.installer.platform.win32.Win32Services;
import com.vandrelix.runtime.installer.platform.win32.Win32UserInfo;
import com.vandrelix.runtime.installer.platform.win32.WindowsException;

/**
 * An installer's code in a package of its own, compiled against the release's jar alone: it
 * loads the library, writes and reads a registry value, asks for a folder and the user, and
 * meets the failure convention. Exit 3 when the library could not be loaded (the message
 * printed), 1 when an answer is wrong.
 */
public final class Consumer {
  private Consumer() {}

  public static void main(String[] args) {
    String path;
    try {
      path = Velonar.load();
    } catch (UnsatisfiedLinkError e) {
      System.out.println("not loaded: " + e.getMessage());
      System.exit(3);
      return;
    }
    System.out.println("loaded " + path);
    String key = "Software\\velonar-consumer-" + Win32UserInfo.getUserSid().hashCode();
    boolean ok =
        Registry.setValue(
            Registry.Root.HKEY_CURRENT_USER,
            key,
            "greeting",
            "hello",
            Registry.ValueType.REG_SZ,
            Registry.View.DEFAULT);
    Object read =
        Registry.getValue(Registry.Root.HKEY_CURRENT_USER, key, "greeting", Registry.View.DEFAULT);
    Registry.deleteKey(Registry.Root.HKEY_CURRENT_USER, key, false, Registry.View.DEFAULT);
    System.out.println("registry " + ok + " " + read);
    System.out.println("windows " + FolderInfo.getWindowsDirectory());
    int code = 0;
    try {
      Win32Services.queryStatus("velonar-consumer-no-such-service");
    } catch (WindowsException e) {
      code = e.getErrorCode();
      System.out.println("service " + e.getErrorCode() + " " + e.getErrorName());
    }
    System.exit(ok && "hello".equals(read) && code == 1060 ? 0 : 1);
  }
}
