/**
 * Stand-in for the updater: prints one line at once (the benchmark waits
 * for it), then records what it received into the file named by E2E_OUT.
 */
public final class E2EUpdater {
  public static void main(String[] args) throws Exception {
    System.out.println("E2EUpdater started");
    System.out.flush();
    String out = System.getenv("E2E_OUT");
    if (out != null && !out.isEmpty()) E2ERecord.record("updater", args, out);
  }
}
