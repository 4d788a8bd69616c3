import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/**
 * Recursion probe: how deep main's thread can call until StackOverflowError,
 * the best of a few rounds (the first ones may run in the interpreter,
 * whose frames are larger). Writes {"depth": N} to the file named by
 * E2E_OUT, or to its first argument when E2E_OUT is not set.
 */
public final class E2EDepth {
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
    String out = System.getenv("E2E_OUT");
    if (out == null || out.isEmpty()) out = args[0];
    Path path = Paths.get(out);
    Path tmp = Paths.get(out + ".tmp" + ProcessHandle.current().pid());
    Files.write(tmp, ("{\"depth\": " + best + "}\n").getBytes(StandardCharsets.US_ASCII));
    Files.move(tmp, path, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
  }
}
