package com.vandrelix.runtime.installer.platform.win32;

import java.io.File;

/**
 * The time of one call through a real Java virtual machine's JNI: three natives called from
 * Java code, each timed over runs of many calls, the median per call printed as {@code CASE
 * <name> <microseconds>} (the lines bench_jni_call.exe prints for the JNI host).
 */
final class CallBench {
  private CallBench() {}

  private static final String KEY = "Software\\velonar-bench-call";

  private interface Call {
    void run();
  }

  private static double median(double[] v) {
    for (int i = 1; i < v.length; ++i) {  // insertion sort: Avian sorts no double[]
      double x = v[i];
      int j = i - 1;
      for (; j >= 0 && v[j] > x; --j) v[j + 1] = v[j];
      v[j + 1] = x;
    }
    int n = v.length;
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // Each run repeats batches of calls for at least 50 ms, so that a coarse clock (Avian's
  // nanoTime ticks in milliseconds on some builds) still gives the time of one call.
  private static void measure(String name, int runs, int batch, Call call) {
    for (int i = 0; i < batch; ++i) call.run();  // warm: the JIT compiles the caller
    double[] perCall = new double[runs];
    for (int r = 0; r < runs; ++r) {
      long calls = 0;
      long start = System.nanoTime();
      long elapsed;
      do {
        for (int i = 0; i < batch; ++i) call.run();
        calls += batch;
        elapsed = System.nanoTime() - start;
      } while (elapsed < 50000000L);
      perCall[r] = elapsed / 1000.0 / calls;
    }
    System.out.println("CASE " + name + " " + median(perCall));
  }

  static volatile long sink;

  public static void main(String[] args) {
    System.load(new File("velonar.dll").getAbsolutePath());
    if (!Registry.setValue0(2, KEY, "greeting", "hello from the bench", 1, 0)) {
      System.out.println("the bench key cannot be written");
      System.exit(1);
    }
    try {
      measure("getInvalidHandle0", 15, 1000, new Call() {
        public void run() {
          sink += Win32CommunicationBackend.getInvalidHandle0();
        }
      });
      measure("keyExists0", 15, 50, new Call() {
        public void run() {
          if (Registry.keyExists0(2, KEY, 0)) ++sink;
        }
      });
      measure("getValue0", 15, 50, new Call() {
        public void run() {
          if (Registry.getValue0(2, KEY, "greeting", 0) != null) ++sink;
        }
      });
    } finally {
      Registry.deleteKey0(2, KEY, false, 0);
    }
  }
}
