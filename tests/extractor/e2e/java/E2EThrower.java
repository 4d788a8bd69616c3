/** A main that ends with an uncaught exception after one line of output. */
public final class E2EThrower {
  public static void main(String[] args) {
    System.out.println("E2EThrower started");
    System.out.flush();
    throw new IllegalStateException("thrown by the updater fixture");
  }
}
