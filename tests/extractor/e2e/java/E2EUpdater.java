/**
 * Stand-in for the updater: prints one line at once (the benchmark waits
 * for it), then records what it received into the file named by E2E_OUT.
 * With E2E_STAY_MS it then stays alive that many milliseconds, busy enough
 * to keep running code of the JVM's library and reading its module image,
 * and ends with exit code 0.
 */
public final class E2EUpdater {
  public static void main(String[] args) throws Exception {
    System.out.println("E2EUpdater started");
    System.out.flush();
    String out = System.getenv("E2E_OUT");
    if (out != null && !out.isEmpty()) E2ERecord.record("updater", args, out);
    String stay = System.getenv("E2E_STAY_MS");
    if (stay != null && !stay.isEmpty()) stayAlive(Long.parseLong(stay.trim()));
  }

  // Round after round it reads class files of java.base and collects the
  // garbage, so that the JVM keeps running code of its library, the class
  // data archive and the module image.
  static void stayAlive(long millis) throws Exception {
    java.nio.file.FileSystem jrt = java.nio.file.FileSystems.getFileSystem(java.net.URI.create("jrt:/"));
    java.util.List<java.nio.file.Path> files = new java.util.ArrayList<>();
    try (java.util.stream.Stream<java.nio.file.Path> walk = java.nio.file.Files.walk(jrt.getPath("/modules/java.base"))) {
      walk.filter(java.nio.file.Files::isRegularFile).forEach(files::add);
    }
    long end = System.currentTimeMillis() + millis;
    long bytes = 0;
    for (int i = 0; System.currentTimeMillis() < end; i++) {
      bytes += java.nio.file.Files.readAllBytes(files.get(i % files.size())).length;
      if (i % 20 == 0) {
        System.gc();
        Thread.sleep(1);
      }
    }
    System.out.println("E2EUpdater stayed " + millis + " ms, read " + bytes + " bytes");
    System.exit(0);
  }
}
