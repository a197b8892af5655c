package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;

/** A use of the thread's apartment: nested, closed once, and on its own thread only. */
final class ComApartmentTest {
  private ComApartmentTest() {}

  static void testUsesNestAndStayWithTheirThread() throws Exception {
    final ComApartment outer = ComApartment.enter();
    ComApartment inner = ComApartment.enter();
    inner.close();
    inner.close();
    expect(!inner.isOpen() && outer.isOpen(), "the inner use closed, once; the outer one open");
    final Throwable[] seen = new Throwable[1];
    Thread other = new Thread(new Runnable() {
      public void run() {
        try {
          outer.close();
        } catch (Throwable e) {
          seen[0] = e;
        }
      }
    });
    other.start();
    other.join();
    expect(seen[0] instanceof IllegalStateException, "closed on another thread: refused, " + seen[0]);
    expect(outer.isOpen(), "  and still open");
    outer.close();
    expect(!outer.isOpen(), "closed on its own thread");
  }
}
