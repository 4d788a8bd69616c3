#include "mac/compat/mach-o/dyld.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    // No path can be given; report as the real call does for any other
    // failure of its own lookup.
    if (buf != NULL && *bufsize > 0) buf[0] = '\0';
    return -1;
  }
  path[length] = '\0';
  if ((uint32_t)length + 1 > *bufsize) {
    *bufsize = (uint32_t)length + 1;
    return -1;
  }
  memcpy(buf, path, (size_t)length + 1);
  return 0;
}
