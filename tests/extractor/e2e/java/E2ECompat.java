/**
 * JRE compatibility class: records what it received into E2E_COMPAT_OUT
 * (when set) and exits with E2E_COMPAT_EXIT (72, "compatible", by default).
 */
public final class E2ECompat {
  public static void main(String[] args) throws Exception {
    String out = System.getenv("E2E_COMPAT_OUT");
    if (out != null && !out.isEmpty()) E2ERecord.record("compat", args, out);
    String code = System.getenv("E2E_COMPAT_EXIT");
    System.exit(code == null || code.isEmpty() ? 72 : Integer.parseInt(code.trim()));
  }
}
