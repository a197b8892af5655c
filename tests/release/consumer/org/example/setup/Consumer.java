package org.example.setup;

import com.vandrelix.velonar.Folders;
import com.vandrelix.velonar.Registry;
import com.vandrelix.velonar.Services;
import com.vandrelix.velonar.Velonar;
import com.vandrelix.velonar.WindowsException;

/**
 * An installer's code in a package of its own, compiled against the release's jar alone: it
 * loads the library, writes and reads a registry value, asks for a folder, and meets the
 * failure convention. Exit 3 when the library could not be loaded (the message printed), 1
 * when an answer is wrong.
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
    Registry.Key key = Registry.currentUser("Software\\velonar-consumer-" + System.nanoTime());
    key.setString("greeting", "hello");
    String read = key.getString("greeting");
    boolean absent = !key.valueExists("other") && key.getInt("other", 7) == 7;
    key.delete();
    System.out.println("registry " + absent + " " + read);
    System.out.println("windows " + Folders.windows());
    int code = 0;
    try {
      Services.state("velonar-consumer-no-such-service");
    } catch (WindowsException e) {
      code = e.getErrorCode();
      System.out.println("service " + e.getErrorCode() + " " + e.getErrorName());
    }
    System.exit(absent && "hello".equals(read) && code == 1060 ? 0 : 1);
  }
}
