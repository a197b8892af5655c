package com.vandrelix.runtime.installer.platform.win32;

/**
 * The order of two files' versions, as their version resources state them: what an installer
 * asks before it replaces a file.
 *
 * <p>The version functions come from {@code version.dll} of the system directory only, looked
 * up once per process: when they cannot be had, every comparison of the process answers 3.
 * The native needs no COM apartment, may be called on any thread (racing first calls all wait
 * for the one lookup) and returns once both files have been read.
 */
public final class FileVersion {
  private FileVersion() {}

  /**
   * Compares the file versions of two files: the major, minor, build and revision numbers of
   * the fixed record of each file's version resource, in that order, as unsigned numbers. The
   * product versions, flags and types play no part.
   *
   * <p>The first file is read first; when it has no readable version, the second is not
   * opened.
   *
   * @param firstPath the first file
   * @param secondPath the second file
   * @return 0 when both versions are equal, 1 when the first file's is higher, 2 when it is
   *     lower; 3 when either file does not exist, cannot be read or has no version resource (or
   *     one without its fixed record), when the version functions are not available, or when a
   *     path is null, longer than 32767 units or holds U+0000
   */
  static native int compare0(String firstPath, String secondPath);
}
