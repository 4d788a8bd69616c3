/*
 * Loads libcurl at run time and publishes its functions in curlApi, remembering the outcome so
 * that later calls only report it.
 */
#include "linux/curlapi.h"

#include <dlfcn.h>
#include <stdio.h>

CurlFunctions curlApi;

static const char* fileName = "libcurl.so.4";
static int loadState = 0;  // 0 not tried, 1 loaded, -1 failed

// Only the pointer is kept, so the text must outlive the loadCurl call.
void setCurlFileName(const char* name) { fileName = name; }

bool loadCurl() {
  if (loadState != 0) return loadState > 0;
  // Marked as failed up front, so every early return below leaves that result.
  loadState = -1;
  void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "[HttpDownloader] Unable to load %s (%s): no download can be made\n", fileName, dlerror());
    fflush(stderr);
    return false;
  }
  // Collected locally first, so curlApi never holds a partial set.
  CurlFunctions found;
  const char* missing = NULL;
#define CURL_TAKE(name)                                                 \
  *(void**)&found.name = dlsym(library, #name);                         \
  if (!found.name && !missing) missing = #name;
  CURL_FUNCTIONS(CURL_TAKE)
#undef CURL_TAKE
  if (missing) {
    fprintf(stderr, "[HttpDownloader] %s has no function %s: no download can be made\n", fileName, missing);
    fflush(stderr);
    dlclose(library);
    return false;
  }
  curlApi = found;
  loadState = 1;
  return true;
}
