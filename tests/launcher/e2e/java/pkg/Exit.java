package pkg;

// Ends the Java runtime, and with it the process, with the code its first
// argument gives.
public class Exit {
  public static void main(String[] args) {
    System.exit(Integer.parseInt(args[0]));
  }
}
