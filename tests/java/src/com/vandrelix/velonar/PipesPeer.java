package com.vandrelix.velonar;

/**
 * The client of PipesTest, in a second virtual machine, through the public API alone: {@code
 * PipesPeer <name>}. It connects, sends its process id, answers each block with the block
 * reversed, and closes its end when the listener's stream ends. Ends with status 0, or the
 * number of the step that failed.
 */
final class PipesPeer {
  private PipesPeer() {}

  public static void main(String[] args) {
    int status;
    try {
      status = run(args[0]);
    } catch (WindowsException e) {
      System.out.println("peer: " + e.getMessage());
      status = 9;
    }
    System.exit(status);
  }

  static byte[] reversed(byte[] block) {
    byte[] r = new byte[block.length];
    for (int i = 0; i < block.length; ++i) r[i] = block[block.length - 1 - i];
    return r;
  }

  private static int run(String name) {
    Pipes.Pipe pipe = Pipes.connect(name);
    try {
      if (pipe.isListener()) return 1;
      pipe.write(Integer.toString(Processes.currentId()).getBytes());
      for (byte[] block; (block = pipe.read()) != null; ) {
        pipe.write(reversed(block));
      }
      return 0;
    } finally {
      pipe.close();
    }
  }
}
