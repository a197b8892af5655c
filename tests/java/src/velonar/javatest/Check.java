package velonar.javatest;

import java.util.Arrays;

/**
 * The suite's checks. {@code expect...} records a failure and goes on, {@code require...} ends
 * the case; {@link #skip} ends it as skipped, with the reason printed.
 */
public final class Check {
  private Check() {}

  /** Ends a case as skipped. */
  public static final class Skipped extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Skipped(String reason) {
      super(reason);
    }
  }

  /** Ends a case on a failed {@code require}. */
  public static final class Required extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Required(String what) {
      super(what);
    }
  }

  private static int failures;

  static synchronized void failed(String what) {
    ++failures;
    System.out.println("FAILED: " + what);
    StackTraceElement[] trace = new Throwable().getStackTrace();
    for (StackTraceElement e : trace) {
      if (!e.getClassName().equals(Check.class.getName())) {
        System.out.println("  at " + e);
        break;
      }
    }
  }

  static synchronized int failures() {
    return failures;
  }

  /** The failed checks so far, for code that reports its own. */
  public static synchronized int failureCount() {
    return failures;
  }

  public static Skipped skip(String reason) {
    return new Skipped(reason);
  }

  public static boolean expect(boolean condition, String what) {
    if (!condition) failed(what);
    return condition;
  }

  public static boolean expectEqual(Object expected, Object actual, String what) {
    boolean same = expected == null ? actual == null : deepEquals(expected, actual);
    if (!same) failed(what + ": expected " + show(expected) + ", got " + show(actual));
    return same;
  }

  public static void require(boolean condition, String what) {
    if (!condition) {
      failed(what);
      throw new Required(what);
    }
  }

  public static void requireEqual(Object expected, Object actual, String what) {
    if (!expectEqual(expected, actual, what)) throw new Required(what);
  }

  private static boolean deepEquals(Object a, Object b) {
    return Arrays.deepEquals(new Object[] {a}, new Object[] {b});
  }

  public static String show(Object o) {
    if (o == null) return "null";
    if (o instanceof String) return "\"" + o + "\"";
    if (o instanceof Object[]) {
      StringBuilder b = new StringBuilder("[");
      for (Object e : (Object[]) o) b.append(b.length() > 1 ? ", " : "").append(show(e));
      return b.append("]").toString();
    }
    if (o instanceof byte[]) {
      byte[] b = (byte[]) o;
      return "byte[" + b.length + "]" + (b.length <= 16 ? Arrays.toString(b) : "");
    }
    return o.getClass().getName() + " " + o;
  }
}
