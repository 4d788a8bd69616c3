package p.q;

// A main class in a nested package that needs the other class path entry.
public class Main {
  public static void main(String[] args) throws Exception {
    fixture.Report.write("p.q.Main", args);
  }
}
