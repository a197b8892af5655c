package com.vandrelix.velonar;

/**
 * SHA-256 (FIPS 180-4) of the loader's own: the loader checks the jar's library by it on class
 * libraries that have no {@code java.security.MessageDigest} (Avian's, for one). Not for
 * concurrent use.
 */
final class Sha256 {
  private static final int[] K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
  };

  private final int[] state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19
  };
  private final int[] words = new int[64];
  private final byte[] block = new byte[64];
  private int filled;
  private long length;

  /**
   * Adds bytes to the message.
   *
   * @param bytes the bytes
   * @param offset the first one
   * @param count how many
   */
  void update(byte[] bytes, int offset, int count) {
    length += count;
    while (count > 0) {
      int n = Math.min(count, 64 - filled);
      System.arraycopy(bytes, offset, block, filled, n);
      filled += n;
      offset += n;
      count -= n;
      if (filled == 64) {
        compress();
        filled = 0;
      }
    }
  }

  /**
   * Ends the message.
   *
   * @return its 32-byte digest
   */
  byte[] digest() {
    long bits = length * 8;
    block[filled++] = (byte) 0x80;
    if (filled > 56) {
      java.util.Arrays.fill(block, filled, 64, (byte) 0);
      compress();
      filled = 0;
    }
    java.util.Arrays.fill(block, filled, 56, (byte) 0);
    for (int i = 0; i < 8; i++) {
      block[63 - i] = (byte) (bits >>> (8 * i));
    }
    compress();
    byte[] out = new byte[32];
    for (int i = 0; i < 32; i++) {
      out[i] = (byte) (state[i / 4] >>> (24 - 8 * (i % 4)));
    }
    return out;
  }

  /**
   * The digest of a whole message.
   *
   * @param bytes the message
   * @return its digest in lowercase hexadecimal digits
   */
  static String hex(byte[] bytes) {
    Sha256 sha = new Sha256();
    sha.update(bytes, 0, bytes.length);
    return LibraryLoader.hex(sha.digest());
  }

  // Integer.rotateRight, which small class libraries lack.
  private static int rotr(int x, int n) {
    return (x >>> n) | (x << (32 - n));
  }

  private void compress() {
    for (int i = 0; i < 16; i++) {
      words[i] =
          (block[4 * i] & 0xff) << 24
              | (block[4 * i + 1] & 0xff) << 16
              | (block[4 * i + 2] & 0xff) << 8
              | (block[4 * i + 3] & 0xff);
    }
    for (int i = 16; i < 64; i++) {
      int w15 = words[i - 15];
      int w2 = words[i - 2];
      int s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >>> 3);
      int s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >>> 10);
      words[i] = words[i - 16] + s0 + words[i - 7] + s1;
    }
    int a = state[0];
    int b = state[1];
    int c = state[2];
    int d = state[3];
    int e = state[4];
    int f = state[5];
    int g = state[6];
    int h = state[7];
    for (int i = 0; i < 64; i++) {
      int s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      int choice = (e & f) ^ (~e & g);
      int t1 = h + s1 + choice + K[i] + words[i];
      int s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      int majority = (a & b) ^ (a & c) ^ (b & c);
      int t2 = s0 + majority;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}
