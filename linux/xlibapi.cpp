/*
 * Resolves libX11 at run time into one table of function pointers. The outcome of the first
 * attempt is remembered, so a failure is final for the process.
 */
#include "linux/xlibapi.h"

#include <dlfcn.h>
#include <stdio.h>

XlibFunctions xlib;

static const char* fileName = "libX11.so.6";
static int loadState = 0;  // 0 not tried, 1 loaded, -1 failed

void setXlibFileName(const char* name) { fileName = name; }

bool loadXlib() {
  if (loadState != 0) return loadState > 0;
  loadState = -1;
  void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "[Splash] Unable to load %s (%s): no window can be shown\n", fileName, dlerror());
    fflush(stderr);
    return false;
  }
  // Filled aside and copied to xlib only once complete, so a library lacking one function leaves
  // the global table all null.
  XlibFunctions found;
  const char* missing = NULL;
#define XLIB_TAKE(name)                                                 \
  *(void**)&found.name = dlsym(library, #name);                         \
  if (!found.name && !missing) missing = #name;
  XLIB_FUNCTIONS(XLIB_TAKE)
#undef XLIB_TAKE
  if (missing) {
    fprintf(stderr, "[Splash] %s has no function %s: no window can be shown\n", fileName, missing);
    fflush(stderr);
    dlclose(library);
    return false;
  }
  xlib = found;
  loadState = 1;
  return true;
}
