// The shared directory, app folder names and the newest app folder lookup.
#include "core/appfolders.h"

#include <dirent.h>
#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "core/files.h"
#include "core/installmode.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"

// Size of the shared directory block handed to the caller.
enum { SHARED_DIR_SIZE = 5000 };

#if WRAPPER_MAC
static const char SHARED_DIR_ALL_USERS[] = "/Library/Application Support";
static const char SHARED_DIR_IN_HOME[] = "/Library/Application Support";
#else
static const char SHARED_DIR_ALL_USERS[] = "/opt";
static const char SHARED_DIR_IN_HOME[] = "/.Skelvane";
#endif

// Counts the app temp folder names made by this process, so that two
// names made in the same second never meet.
static unsigned long tempFolderCounter = 0;

static void failSharedDirectory() {
  logMessage("ERROR: Unable to get shared dir!");
  exit(1);
}

char* locateSharedDirectory(const char* installType) {
  if (installType == NULL) {
    installType = "";
  }
  setInstallForAllUsers(strcmp(installType, "perm_all") == 0);
  if (strcmp(installType, "perm_all") == 0) {
    logMessage("Permanent install for all users\n");
    char* result = (char*)malloc(SHARED_DIR_SIZE);
    if (result == NULL) {
      failSharedDirectory();
    }
    strcpy(result, SHARED_DIR_ALL_USERS);
    return result;
  }
  if (strcmp(installType, "perm_user") == 0) {
    logMessage("Permanent install for current user\n");
  } else {
    logMessage("Temporary install\n");
  }
  struct passwd* entry = getpwuid(getuid());
  if (entry == NULL || entry->pw_dir == NULL) {
    failSharedDirectory();
  }
  const char* home = entry->pw_dir;
  // A home folder that leaves no room for the shared directory's name is
  // as good as none.
  if (strlen(home) + strlen(SHARED_DIR_IN_HOME) >= SHARED_DIR_SIZE) {
    failSharedDirectory();
  }
  char* result = (char*)malloc(SHARED_DIR_SIZE);
  if (result == NULL) {
    failSharedDirectory();
  }
  logMessage("HomeDir is %s\n", home);
  strcpy(result, home);
  strcat(result, SHARED_DIR_IN_HOME);
  if (makeDir(result) != 0) {
    logMessage("Unable to create folder %s: %s\n", result, strerror(errno));
  }
  removeOthersWrite(result);
  return result;
}

char* makeAppFolder(char* dest, const char* master, const char* name, const char* version) {
  setPath(dest, master);
  size_t length = strlen(dest);
  if (length > 0 && dest[length - 1] != '/') {
    dest[length++] = '/';
  }
  sprintf(dest + length, "Skelvane-%s-%s-complete", name, version);
  return dest;
}

char* makeAppTempFolder(char* dest, const char* master, const char* name, const char* version) {
  (void)name;
  (void)version;
  long seconds = (long)time(NULL);
  long count = 0;
  DIR* dir = opendir(master);
  if (dir != NULL) {
    while (readdir(dir) != NULL) {
      count++;
    }
    closedir(dir);
  }
  // The process id and this process's own counter come after the name and
  // version fields, so the lookup reads the same fields as ever while no
  // two calls, in one process or in two, ever make the same name.
  unsigned long serial = ++tempFolderCounter;
  setPath(dest, master);
  size_t length = strlen(dest);
  if (length > 0 && dest[length - 1] != '/') {
    dest[length++] = '/';
  }
  sprintf(dest + length, "SkelvaneTemp-%ld-%ld-%ldx%lu-app", seconds, count, (long)getpid(), serial);
  return dest;
}

bool isSafeComponentName(const char* name) {
  // Without a '/', a ".." component is the whole name.
  return strchr(name, '/') == NULL && strcmp(name, "..") != 0;
}

int checkAppFolderName(const char* folderName, const char* name) {
  int first = indexOf(folderName, '-', 1);
  int second = indexOf(folderName, '-', 2);
  if (first < 0 || second < 0) {
    return -1;
  }
  char* field = allocSubstring(folderName, first + 1, second - first - 1);
  if (field == NULL) {
    return -1;
  }
  int result = strcmp(field, name);
  free(field);
  return result;
}

long pickVersionFromAppFolderName(const char* folderName) {
  int second = indexOf(folderName, '-', 2);
  int third = indexOf(folderName, '-', 3);
  if (second < 0 || third < 0) {
    return -1;
  }
  char* field = allocSubstring(folderName, second + 1, third - second - 1);
  if (field == NULL) {
    return -1;
  }
  // strtol is atol with a defined result out of range: LONG_MAX (or
  // LONG_MIN), which on i386 is 2147483647.
  long version = strtol(field, NULL, 10);
  free(field);
  return version;
}

bool joinMasterEntry(char* out, const char* master, const char* name, const char* sub) {
  int length = snprintf(out, MASTER_ENTRY_PATH_SIZE, sub != NULL ? "%s/%s/%s" : "%s/%s", master, name, sub);
  return length >= 0 && length < MASTER_ENTRY_PATH_SIZE;
}

bool isFolderOfMaster(const char* master, const char* name) {
  char path[MASTER_ENTRY_PATH_SIZE];
  struct stat info;
  return joinMasterEntry(path, master, name, NULL) && lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

char* pickAndAllocLatestFromMaster(const char* master, const char* name) {
  DIR* dir = opendir(master);
  if (dir == NULL) {
    return NULL;
  }
  char* best = NULL;
  long bestVersion = -1;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* entryName = entry->d_name;
    if (strlen(entryName) <= 2) {
      continue;
    }
    if (checkAppFolderName(entryName, name) != 0 || !isFolderOfMaster(master, entryName)) {
      continue;
    }
    long version = pickVersionFromAppFolderName(entryName);
    logMessage("[PickFolder] Folder %s matches %s with version %ld\n", entryName, name, version);
    if (version > bestVersion) {
      char* copy = allocCopy(entryName);
      if (copy == NULL) {
        continue;
      }
      free(best);
      best = copy;
      logMessage("[PickFolder] Set latest to %ld %s\n", version, best);
      bestVersion = version;
    }
  }
  closedir(dir);
  return best;
}
