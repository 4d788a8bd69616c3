// The JRE's applet plug-in library of the test JREs (lib/libnpjp2.dylib,
// the JRE bundle's executable): says on standard output that it was loaded,
// through the process's own stdio stream so that the line keeps its place
// among the launcher's messages.
#include <stdio.h>

__attribute__((constructor)) static void announceLoad() {
  fputs("[FixturePlugin] JRE bundle executable loaded\n", stdout);
  fflush(stdout);
}
