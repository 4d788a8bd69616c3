/**
 * A main class whose static initialiser leaves a marker file named by its
 * process id in the folder named by E2E_MARKERS (when set), then throws: a
 * second run of it, in another process, leaves a second marker.
 */
public final class E2EInitThrower {
  static {
    String folder = System.getenv("E2E_MARKERS");
    if (folder != null && !folder.isEmpty()) {
      try {
        java.nio.file.Files.write(java.nio.file.Paths.get(folder, Long.toString(ProcessHandle.current().pid())),
            new byte[0]);
      } catch (java.io.IOException e) {
        throw new java.io.UncheckedIOException(e);
      }
    }
    if (true) {
      throw new IllegalStateException("thrown by the initialiser of the updater fixture");
    }
  }

  public static void main(String[] args) {
    System.out.println("E2EInitThrower main ran");
  }
}
