package pkg;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

// Recursion probe: how deep main's thread can call until StackOverflowError,
// the best of a few rounds, written as a number to the file its first
// argument names.
public class Depth {
  private static int depth;

  private static void down() {
    depth++;
    down();
  }

  public static void main(String[] args) throws Exception {
    int best = 0;
    for (int round = 0; round < 4; round++) {
      depth = 0;
      try {
        down();
      } catch (StackOverflowError e) {
        // the depth is what the thread's stack allowed
      }
      best = Math.max(best, depth);
    }
    Files.write(Paths.get(args[0]), Integer.toString(best).getBytes(StandardCharsets.US_ASCII));
  }
}
