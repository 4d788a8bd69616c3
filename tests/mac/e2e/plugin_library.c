/* The JRE's applet plug-in library of the test JREs (lib/libnpjp2.dylib):
 * when a process loads it, it writes that process's id into the file named
 * by E2E_PLUGIN_OUT. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void pluginLoaded(void) {
  const char* out = getenv("E2E_PLUGIN_OUT");
  if (out == NULL || *out == '\0') return;
  FILE* f = fopen(out, "w");
  if (f == NULL) return;
  fprintf(f, "%ld\n", (long)getpid());
  fclose(f);
}

int e2ePluginMarker(void) { return 7; }
