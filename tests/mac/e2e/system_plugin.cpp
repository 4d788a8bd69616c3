// wrapper-mac for the end-to-end tests of the system applet plug-in: the
// same program, with the plug-in's path taken from MAC_E2E_SYSTEM_PLUGIN
// when that is set, so that a fixture stands in for the system's plug-in.
#include <stdlib.h>

#include "extractor/jresetup.h"

__attribute__((constructor)) static void pointAtFixturePlugin(void) {
  const char* path = getenv("MAC_E2E_SYSTEM_PLUGIN");
  if (path != NULL && *path != '\0') {
    setSystemPluginPath(path);
  }
}
