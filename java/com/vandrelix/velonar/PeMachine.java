package com.vandrelix.velonar;

import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;

/**
 * The machine a Windows library was built for, read from its PE header, so that the loader can
 * name a library of the other bitness as such where the virtual machine only says that it
 * could not load it.
 */
final class PeMachine {
  private PeMachine() {}

  /** {@code IMAGE_FILE_MACHINE_I386}. */
  static final int I386 = 0x14c;

  /** {@code IMAGE_FILE_MACHINE_AMD64}. */
  static final int AMD64 = 0x8664;

  /** {@code IMAGE_FILE_MACHINE_ARM64}. */
  static final int ARM64 = 0xaa64;

  /** {@code IMAGE_FILE_MACHINE_ARMNT}. */
  static final int ARMNT = 0x1c4;

  /**
   * Reads the machine field of a file's PE header.
   *
   * @param file the file
   * @return the machine code; -1 when the file has no PE header (not a Windows program or
   *     library), -2 when it cannot be read
   */
  static int of(File file) {
    try {
      RandomAccessFile in = new RandomAccessFile(file, "r");
      try {
        if (in.length() < 0x40 || in.read() != 'M' || in.read() != 'Z') {
          return -1;
        }
        in.seek(0x3c);
        long header = littleEndian(in, 4) & 0xffffffffL;
        if (header + 6 > in.length()) {
          return -1;
        }
        in.seek(header);
        if (in.read() != 'P' || in.read() != 'E' || in.read() != 0 || in.read() != 0) {
          return -1;
        }
        return (int) littleEndian(in, 2);
      } finally {
        in.close();
      }
    } catch (IOException e) {
      return -2;
    }
  }

  /**
   * Tells what a library that the virtual machine refused is, when that explains the refusal.
   *
   * @param file the library
   * @param vm64 true for a 64-bit virtual machine
   * @return a text that follows the file's path ("is the 32-bit library (machine i386)"); null
   *     when the file is a library of the virtual machine's own bitness, or cannot be read
   */
  static String describe(File file, boolean vm64) {
    int machine = of(file);
    if (machine == -2 || machine == (vm64 ? AMD64 : I386)) {
      return null;
    }
    switch (machine) {
      case -1:
        return "is no Windows library (it has no PE header)";
      case I386:
        return "is the 32-bit library (its PE header names the machine i386)";
      case AMD64:
        return "is the 64-bit library (its PE header names the machine AMD64)";
      case ARM64:
        return "is a library for ARM64 (its PE header names the machine ARM64)";
      case ARMNT:
        return "is a library for 32-bit ARM (its PE header names the machine ARMNT)";
      default:
        return "is a library for another machine (its PE header names machine 0x"
            + Integer.toHexString(machine)
            + ")";
    }
  }

  private static long littleEndian(RandomAccessFile in, int bytes) throws IOException {
    long value = 0;
    for (int i = 0; i < bytes; i++) {
      int b = in.read();
      if (b < 0) {
        throw new IOException("the header ends early");
      }
      value |= (long) b << (8 * i);
    }
    return value;
  }
}
