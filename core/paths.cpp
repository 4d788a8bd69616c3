// Building and reading paths, and the program's own path.
#include "core/paths.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/log.h"
#include "core/platform.h"

#if WRAPPER_MAC
#include "core/macsystem.h"  // processExecutablePath
#else
#include <sys/auxv.h>  // getauxval
#endif

// Size of the blocks that hold the working folder.
enum { WORKING_DIR_SIZE = 1024 };

void toNativePath(char* path) {
  // '/' is the native separator on every supported system.
  (void)path;
}

char* pathcat(char* path, const char* name) {
  toNativePath(path);
  size_t length = strlen(path);
  if (length > 0 && path[length - 1] != '/') {
    path[length++] = '/';
    path[length] = '\0';
  }
  // The name is copied as it is; '/' needs no conversion.
  memmove(path + length, name, strlen(name) + 1);
  return path;
}

char* setPath(char* dest, const char* part1, const char* part2, const char* part3, const char* part4,
              const char* part5) {
  if (part1 == NULL) {
    dest[0] = '\0';
  } else if (dest != part1) {
    memmove(dest, part1, strlen(part1) + 1);
  }
  const char* rest[] = {part2, part3, part4, part5};
  for (const char* part : rest) {
    if (part != NULL) {
      pathcat(dest, part);
    }
  }
  return dest;
}

char* getAbsoluteExePath(char* exePath) {
  if (exePath == NULL || exePath[0] == '/') {
    return exePath;
  }
  char* result = (char*)calloc(WORKING_DIR_SIZE, 1);
  if (result == NULL) {
    return exePath;
  }
  if (getcwd(result, WORKING_DIR_SIZE) == NULL) {
    // Without the working folder the path as given is the best there is:
    // it still names the program relative to the working folder.
    logMessage("[Utils] Unable to read the working folder (%d); using '%s' as given\n", errno, exePath);
    free(result);
    return exePath;
  }
  size_t length = strlen(result);
  size_t needed = length + (length > 0 && result[length - 1] != '/' ? 1 : 0) + strlen(exePath);
  if (needed >= WORKING_DIR_SIZE) {
    logMessage("[Utils] Absolute path of '%s' does not fit in %d bytes; using it as given\n", exePath,
               (int)WORKING_DIR_SIZE);
    free(result);
    return exePath;
  }
  pathcat(result, exePath);
  return result;
}

char* getOwnExecutablePath() {
  char* result = (char*)calloc(WORKING_DIR_SIZE, 1);
  if (result == NULL) {
    return NULL;
  }
  char* resolved = (char*)calloc(PATH_MAX, 1);
  bool found = false;
  if (resolved != NULL) {
#if WRAPPER_MAC
    // The path the program was started by, which may be relative or pass
    // through links: realpath gives the file itself.
    char* given = (char*)calloc(PATH_MAX, 1);
    found = given != NULL && processExecutablePath(given, PATH_MAX) &&
            realpath(given, resolved) != NULL;
    free(given);
#else
    ssize_t length = readlink("/proc/self/exe", resolved, PATH_MAX - 1);
    if (length > 0) {
      resolved[length] = '\0';
      found = resolved[0] == '/';
    }
    if (!found) {
      // Without /proc: the path execve was given, read against the working
      // folder, which has not changed since.
      const char* execName = (const char*)getauxval(AT_EXECFN);
      found = execName != NULL && realpath(execName, resolved) != NULL;
    }
#endif
  }
  if (!found || strlen(resolved) >= WORKING_DIR_SIZE) {
    if (found) {
      errno = ENAMETOOLONG;
    }
    free(resolved);
    free(result);
    return NULL;
  }
  strcpy(result, resolved);
  free(resolved);
  return result;
}

void printWorkingDir() {
  char* dir = (char*)calloc(WORKING_DIR_SIZE, 1);
  if (dir == NULL) {
    return;
  }
  if (getcwd(dir, WORKING_DIR_SIZE) == NULL) {
    dir[0] = '\0';
  }
  logMessage("[Extractor] Working dir is '%s'\n", dir);
  free(dir);
}

bool isAbsolutePath(const char* path) { return path != NULL && path[0] == '/'; }

const char* pathToFile(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == NULL ? path : slash + 1;
}

int getPathToExe(char* buffer, int size) {
  if (buffer == NULL || size < 2) {
    return -1;
  }
  memset(buffer, 0, (size_t)size);
  ssize_t length = readlink("/proc/self/exe", buffer, (size_t)size - 1);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  logMessage("Path to exe is %s\n", buffer);
  return 0;
}

void editToWindowsSubsystem(const char* path, bool flag) {
  // Only meaningful for executables of another system.
  (void)path;
  (void)flag;
}

char* allocTempPath(const char* first, const char* second) {
  size_t a = strlen(first);
  size_t b = strlen(second);
  char* result = (char*)malloc(a + 1 + b + 1);
  if (result == NULL) {
    return NULL;
  }
  memcpy(result, first, a + 1);
  toNativePath(result);
  pathcat(result, second);
  return result;
}

char* allocParentFolder(const char* path) {
  size_t length = strlen(path);
  while (length > 1 && path[length - 1] == '/') {
    length--;
  }
  while (length > 0 && path[length - 1] != '/') {
    length--;
  }
  while (length > 1 && path[length - 1] == '/') {
    length--;
  }
  char* folder = (char*)malloc(length + 2);
  if (folder == NULL) {
    return NULL;
  }
  if (length == 0) {
    strcpy(folder, ".");
  } else {
    memcpy(folder, path, length);
    folder[length] = '\0';
  }
  return folder;
}
