/* Preloaded into a wrapper by the tests: the rename whose new path ends in
 * the text of E2E_KILL_AT_RENAME ends the process with SIGKILL before it
 * happens, as a kill or a power loss at that moment would; every rename
 * whose new path ends in the text of E2E_FAIL_RENAME fails with EXDEV, as
 * one across file systems does (and as ENOSPC on the folder entry would). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int endsWithVariable(const char* path, const char* variable) {
  const char* name = getenv(variable);
  if (name == NULL || name[0] == '\0' || path == NULL) return 0;
  size_t a = strlen(path), b = strlen(name);
  return a >= b && strcmp(path + a - b, name) == 0;
}

/* Non-zero (errno EXDEV) when the rename must fail. */
static int killIfNamed(const char* newPath) {
  if (endsWithVariable(newPath, "E2E_KILL_AT_RENAME")) kill(getpid(), SIGKILL);
  if (!endsWithVariable(newPath, "E2E_FAIL_RENAME")) return 0;
  errno = EXDEV;
  return 1;
}

int rename(const char* oldPath, const char* newPath) {
  if (killIfNamed(newPath)) return -1;
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(oldPath, newPath);
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
  if (killIfNamed(newPath)) return -1;
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(oldDir, oldPath, newDir, newPath);
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
  if (killIfNamed(newPath)) return -1;
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(oldDir, oldPath, newDir, newPath, flags);
}
