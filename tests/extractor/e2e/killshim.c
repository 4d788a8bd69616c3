/* Preloaded into a wrapper by the tests: the rename whose new path ends in
 * the text of E2E_KILL_AT_RENAME ends the process with SIGKILL before it
 * happens, as a kill or a power loss at that moment would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void killIfNamed(const char* newPath) {
  const char* name = getenv("E2E_KILL_AT_RENAME");
  if (name == NULL || name[0] == '\0' || newPath == NULL) return;
  size_t a = strlen(newPath), b = strlen(name);
  if (a >= b && strcmp(newPath + a - b, name) == 0) kill(getpid(), SIGKILL);
}

int rename(const char* oldPath, const char* newPath) {
  killIfNamed(newPath);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(oldPath, newPath);
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
  killIfNamed(newPath);
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(oldDir, oldPath, newDir, newPath);
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
  killIfNamed(newPath);
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(oldDir, oldPath, newDir, newPath, flags);
}
