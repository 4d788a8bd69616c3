import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/**
 * Writes down what a Java program started by the wrapper received: the
 * launch vector (from /proc/self/cmdline), the program actually run, the
 * main arguments and the decoded launch properties file. Output is one
 * JSON object, written to a temporary file and renamed into place, so a
 * reader never sees half of it. Texts are kept byte for byte: each byte
 * becomes the character of the same code (Latin-1).
 */
final class E2ERecord {
  private E2ERecord() {}

  static String latin1(byte[] b, int from, int to) {
    return new String(b, from, to - from, StandardCharsets.ISO_8859_1);
  }

  /** Splits a NUL-separated block; a trailing NUL does not add an entry. */
  static List<String> splitNul(byte[] b) {
    List<String> out = new ArrayList<>();
    int start = 0;
    for (int i = 0; i < b.length; i++) {
      if (b[i] == 0) {
        out.add(latin1(b, start, i));
        start = i + 1;
      }
    }
    if (start < b.length) out.add(latin1(b, start, b.length));
    return out;
  }

  static void quote(StringBuilder sb, String s) {
    sb.append('"');
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      if (c == '"' || c == '\\') {
        sb.append('\\').append(c);
      } else if (c < 0x20 || c > 0x7e) {
        sb.append(String.format("\\u%04x", (int) c));
      } else {
        sb.append(c);
      }
    }
    sb.append('"');
  }

  static void list(StringBuilder sb, List<String> items) {
    sb.append('[');
    for (int i = 0; i < items.size(); i++) {
      if (i > 0) sb.append(',');
      quote(sb, items.get(i));
    }
    sb.append(']');
  }

  static void record(String role, String[] args, String outPath) throws IOException {
    StringBuilder sb = new StringBuilder();
    sb.append("{\"role\":");
    quote(sb, role);

    byte[] cmdline = Files.readAllBytes(Paths.get("/proc/self/cmdline"));
    sb.append(",\"argv\":");
    list(sb, splitNul(cmdline));

    sb.append(",\"exe\":");
    quote(sb, Files.readSymbolicLink(Paths.get("/proc/self/exe")).toString());

    List<String> main = new ArrayList<>();
    for (String a : args) main.add(a);
    sb.append(",\"args\":");
    list(sb, main);

    sb.append(",\"java_home\":");
    quote(sb, System.getProperty("java.home"));
    sb.append(",\"class_path\":");
    quote(sb, System.getProperty("java.class.path"));
    sb.append(",\"cwd\":");
    quote(sb, System.getProperty("user.dir"));
    // The process and the thread that ran main: /proc/thread-self names
    // the calling thread as <pid>/task/<tid>.
    sb.append(",\"pid\":").append(ProcessHandle.current().pid());
    String self = Paths.get("/proc/thread-self").toRealPath().toString();
    sb.append(",\"tid\":").append(self.substring(self.lastIndexOf('/') + 1));

    // What the process's descriptors lead to, as far as they can be read.
    List<String> fds = new ArrayList<>();
    try (java.util.stream.Stream<Path> entries = Files.list(Paths.get("/proc/self/fd"))) {
      for (Path fd : (Iterable<Path>) entries::iterator) {
        try {
          fds.add(Files.readSymbolicLink(fd).toString());
        } catch (IOException e) {
          // a descriptor closed since the listing
        }
      }
    }
    sb.append(",\"fds\":");
    list(sb, fds);
    // The umask the process runs with, as /proc shows it ("0022").
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII)) {
      if (line.startsWith("Umask:")) {
        sb.append(",\"umask\":");
        quote(sb, line.substring("Umask:".length()).trim());
      }
    }

    if (args.length > 0) {
      Path props = Paths.get(args[0]);
      sb.append(",\"props_file\":");
      quote(sb, props.toString());
      if (Files.isRegularFile(props)) {
        byte[] raw = Files.readAllBytes(props);
        sb.append(",\"props_length\":").append(raw.length);
        // key, value, key, value ...; a value of the single byte 0x04 is empty.
        List<String> entries = splitNul(raw);
        sb.append(",\"props\":[");
        for (int i = 0; i < entries.size(); i += 2) {
          if (i > 0) sb.append(',');
          List<String> pair = new ArrayList<>();
          pair.add(entries.get(i));
          String v = i + 1 < entries.size() ? entries.get(i + 1) : null;
          pair.add(v == null ? "" : (v.equals("\u0004") ? "" : v));
          list(sb, pair);
        }
        sb.append(']');
        sb.append(",\"props_odd\":").append(entries.size() % 2 == 1);
      }
    }
    sb.append("}\n");

    Path out = Paths.get(outPath);
    Path tmp = Paths.get(outPath + ".tmp" + ProcessHandle.current().pid());
    Files.write(tmp, sb.toString().getBytes(StandardCharsets.US_ASCII));
    Files.move(tmp, out, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
  }
}
