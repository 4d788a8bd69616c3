package pkg;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Paths;

// A main class whose static initialiser leaves a marker file named by its
// process id in the folder named by -Dlauncher.markers, then throws.
public class InitThrower {
  static {
    try {
      Files.write(Paths.get(System.getProperty("launcher.markers"), Long.toString(ProcessHandle.current().pid())),
          new byte[0]);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    if (true) {
      throw new IllegalStateException("thrown by the launcher fixture's initialiser");
    }
  }

  public static void main(String[] args) {
    System.out.println("InitThrower main ran");
  }
}
