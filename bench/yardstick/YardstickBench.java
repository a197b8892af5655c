package com.vandrelix.runtime.installer.platform.win32;

import java.io.File;

/**
 * The library's own cost per call from Java code in Avian: the cases of bench_yardstick.exe,
 * each a native of velonar.dll against the minimal native of yardstick.dll in alternated runs,
 * printed as {@code PAIR <case> <items> <velonar us> <minimal us> <difference us> <quartiles>}
 * (medians per call, and the first and third quartiles of the differences), then {@code FINDCLASS <class> <us>}. Timed with the performance counter through
 * yardstick.dll, whatever the resolution of the virtual machine's own clock.
 */
final class YardstickBench {
  private YardstickBench() {}

  private interface Call {
    void run();
  }

  static volatile long sink;

  private static final int ITEMS = 1000;
  private static double frequency;

  // The value below which a share q of the values lies, between neighbours.
  private static double quantile(double[] values, double q) {
    double[] v = values.clone();
    for (int i = 1; i < v.length; ++i) {  // insertion sort: Avian sorts no double[]
      double x = v[i];
      int j = i - 1;
      for (; j >= 0 && v[j] > x; --j) v[j + 1] = v[j];
      v[j + 1] = x;
    }
    double at = q * (v.length - 1);
    int below = (int) at;
    int above = below + 1 < v.length ? below + 1 : below;
    return v[below] + (v[above] - v[below]) * (at - below);
  }

  private static double median(double[] v) {
    return quantile(v, 0.5);
  }

  private static double timed(Call call, int batch) {
    long start = Yardstick.ticks0();
    for (int i = 0; i < batch; ++i) call.run();
    return (Yardstick.ticks0() - start) * 1e6 / frequency / batch;
  }

  // The batch whose run takes some 20 ms on the slower side.
  private static int calibrate(Call a, Call b) {
    int batch = 1;
    while (batch < (1 << 20) && Math.max(timed(a, batch), timed(b, batch)) * batch < 20000) {
      batch *= 2;
    }
    return batch;
  }

  private static void pair(String name, int items, int runs, Call library, Call minimal) {
    int batch = calibrate(library, minimal);
    double[] ours = new double[runs];
    double[] theirs = new double[runs];
    double[] differences = new double[runs];
    for (int r = 0; r < runs; ++r) {
      if (r % 2 == 1) {
        theirs[r] = timed(minimal, batch);
        ours[r] = timed(library, batch);
      } else {
        ours[r] = timed(library, batch);
        theirs[r] = timed(minimal, batch);
      }
      differences[r] = ours[r] - theirs[r];
    }
    System.out.println("PAIR " + name + " " + items + " " + median(ours) + " " + median(theirs)
        + " " + median(differences) + " " + quantile(differences, 0.25) + " "
        + quantile(differences, 0.75));
  }

  private static void use(Object o) {
    if (o != null) ++sink;
  }

  public static void main(String[] args) {
    final int runs = args.length > 0 ? Integer.parseInt(args[0]) : 51;
    System.load(new File("velonar.dll").getAbsolutePath());
    System.load(new File("yardstick.dll").getAbsolutePath());
    frequency = Yardstick.tickFrequency0();
    final String base = "Software\\velonar-yardstick-java-" + System.currentTimeMillis();
    final String small = base + "\\small";
    final String values = base + "\\values";
    final String subkeys = base + "\\subkeys";
    final String versioned = new File("velonar.dll").getAbsolutePath();
    if (!Yardstick.prepare0(base, ITEMS)) {
      System.out.println("the benchmark's keys cannot be made");
      System.exit(1);
    }
    try {
      pair("floor", 0, runs, new Call() {
        public void run() {
          sink += Win32CommunicationBackend.getInvalidHandle0();
        }
      }, new Call() {
        public void run() {
          sink += Yardstick.nothing0();
        }
      });
      pair("keyExists0", 0, runs, new Call() {
        public void run() {
          if (Registry.keyExists0(2, small, 0)) ++sink;
        }
      }, new Call() {
        public void run() {
          if (Yardstick.keyExists0(2, small, 0)) ++sink;
        }
      });
      pair("getValue0(REG_SZ)", 0, runs, new Call() {
        public void run() {
          use(Registry.getValue0(2, small, "name", 0));
        }
      }, new Call() {
        public void run() {
          use(Yardstick.getValue0(2, small, "name", 0));
        }
      });
      pair("getValue0(REG_DWORD)", 0, runs, new Call() {
        public void run() {
          use(Registry.getValue0(2, small, "number", 0));
        }
      }, new Call() {
        public void run() {
          use(Yardstick.getValue0(2, small, "number", 0));
        }
      });
      pair("getUserSid0", 0, runs, new Call() {
        public void run() {
          use(Win32UserInfo.getUserSid0());
        }
      }, new Call() {
        public void run() {
          use(Yardstick.getUserSid0());
        }
      });
      pair("compare0", 0, runs, new Call() {
        public void run() {
          sink += FileVersion.compare0(versioned, versioned);
        }
      }, new Call() {
        public void run() {
          sink += Yardstick.compare0(versioned, versioned);
        }
      });
      pair("getSystemDirectory0", 0, runs, new Call() {
        public void run() {
          use(FolderInfo.getSystemDirectory0());
        }
      }, new Call() {
        public void run() {
          use(Yardstick.getSystemDirectory0());
        }
      });
      pair("getWindowsDirectory0", 0, runs, new Call() {
        public void run() {
          use(FolderInfo.getWindowsDirectory0());
        }
      }, new Call() {
        public void run() {
          use(Yardstick.getWindowsDirectory0());
        }
      });
      pair("getDriveType0", 0, runs, new Call() {
        public void run() {
          sink += FolderInfo.getDriveType0("C:\\");
        }
      }, new Call() {
        public void run() {
          sink += Yardstick.getDriveType0("C:\\");
        }
      });
      pair("enumValues0", ITEMS, runs, new Call() {
        public void run() {
          use(Registry.enumValues0(2, values, 0));
        }
      }, new Call() {
        public void run() {
          use(Yardstick.enumValues0(2, values, 0));
        }
      });
      pair("enumSubKeys0", ITEMS, runs, new Call() {
        public void run() {
          use(Registry.enumSubKeys0(2, subkeys, 0));
        }
      }, new Call() {
        public void run() {
          use(Yardstick.enumSubKeys0(2, subkeys, 0));
        }
      });
      String[] classes = {"java/lang/String", "java/lang/Integer"};
      for (int which = 0; which < 2; ++which) {
        final int w = which;
        double[] differences = new double[runs];
        for (int r = 0; r < runs; ++r) {
          double many = timed(new Call() {
            public void run() {
              Yardstick.findClass0(w, 1000);
            }
          }, 20);
          double none = timed(new Call() {
            public void run() {
              Yardstick.findClass0(w, 0);
            }
          }, 20);
          differences[r] = (many - none) / 1000;
        }
        System.out.println("FINDCLASS " + classes[which] + " " + median(differences));
      }
    } finally {
      Yardstick.remove0(base);
    }
  }
}
