package velonar.javatest;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * Runs one case of the Java suite: {@code Main <class> <method>}, a static method of a class of
 * the interface's package (a simple name) or of the public API's ({@code
 * com.vandrelix.velonar.<Class>}). For the interface's, velonar.dll is loaded first with {@code
 * System.load} from the working directory, as an installer's runtime does; for the public
 * API's, nothing is: its classes load the library on their first use, from the folder of
 * {@code velonar.library.path}, which is the working directory unless the command line names
 * another. The suite's javatest.dll is loaded for both. Prints gtest's lines, which the test
 * runner reads: a case passes on its summary line only.
 */
public final class Main {
  private Main() {}

  public static void main(String[] args) {
    if (args.length != 2) {
      System.out.println("usage: Main <class> <method>");
      System.exit(2);
    }
    String name = args[0] + "." + args[1];
    System.out.println("[ RUN      ] " + name);
    int status = run(args[0], args[1], name);
    System.out.flush();
    System.exit(status);
  }

  private static int run(String className, String methodName, String name) {
    try {
      boolean api = className.startsWith(Library.API_PACKAGE + ".");
      Library.load(!api);
      Class<?> c = Class.forName(api ? className : Library.PACKAGE + "." + className);
      Method m = c.getDeclaredMethod(methodName);
      m.setAccessible(true);
      m.invoke(null);
    } catch (InvocationTargetException e) {
      Throwable cause = e.getCause();
      if (cause instanceof Check.Skipped) {
        System.out.println("[  SKIPPED ] " + name + ": " + cause.getMessage());
        return 0;
      }
      Check.failed("the case threw " + cause);
      cause.printStackTrace(System.out);
    } catch (Throwable e) {
      Check.failed("could not run the case: " + e);
      e.printStackTrace(System.out);
    }
    if (Check.failures() > 0) {
      System.out.println("[  FAILED  ] " + name + " (" + Check.failures() + " failed checks)");
      return 1;
    }
    System.out.println("[       OK ] " + name);
    System.out.println("[  PASSED  ] 1 test.");
    return 0;
  }
}
