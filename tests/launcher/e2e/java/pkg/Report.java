package pkg;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

// Writes what the launcher handed over to the file named by -Dlauncher.report,
// one "key=value" line each; texts as hex of their UTF-8 bytes ("-" for none).
public class Report {
  public static void main(String[] args) throws Exception {
    StringBuilder b = new StringBuilder();
    for (String a : args) {
      b.append("arg=").append(hex(a)).append('\n');
    }
    b.append("classpath=").append(hex(System.getProperty("java.class.path"))).append('\n');
    b.append("prop=").append(hex(System.getProperty("launcher.prop"))).append('\n');
    b.append("home=").append(hex(System.getProperty("java.home"))).append('\n');
    b.append("origin=")
        .append(hex(new File(Report.class.getProtectionDomain().getCodeSource().getLocation().toURI()).getPath()))
        .append('\n');
    b.append("pid=").append(ProcessHandle.current().pid()).append('\n');
    // /proc/thread-self names the calling thread as <pid>/task/<tid>.
    String self = new File("/proc/thread-self").getCanonicalPath();
    b.append("tid=").append(self.substring(self.lastIndexOf('/') + 1)).append('\n');
    Files.write(Paths.get(System.getProperty("launcher.report")), b.toString().getBytes(StandardCharsets.UTF_8));
  }

  static String hex(String text) {
    if (text == null) {
      return "-";
    }
    StringBuilder b = new StringBuilder();
    for (byte c : text.getBytes(StandardCharsets.UTF_8)) {
      b.append(String.format("%02x", c & 0xff));
    }
    return b.toString();
  }
}
