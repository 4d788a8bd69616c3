package pkg;

// A main that ends with an exception.
public class Thrower {
  public static void main(String[] args) {
    throw new IllegalStateException("thrown by the launcher fixture");
  }
}
