// The commit of a component: a temp folder takes its app folder name whole
// or not at all; the temp folders this run holds, removed at its end; the
// sweep of what ended runs left in the master folder.
#include "core/commit.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/appfolders.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/spawner.h"
#include "core/text.h"

#if WRAPPER_MAC
#include "core/macsystem.h"  // moveWithFileManager
#endif

// Size of the entry path buffers.
enum { ENTRY_PATH_SIZE = 5000 };

// ---- rename -------------------------------------------------------------

// A real folder, not a symbolic link to one.
static bool isFolderEntry(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static void logRenamed(const char* from, const char* to) {
  logMessage("[Rename] File '%s' renamed to '%s'\n", from, to);
  syncParentFolder(to);
}

// A folder already holds the name: a component takes its name only whole,
// so it is this component, installed by another run (or an earlier one).
static bool isNameTaken(const char* to, int error) {
  return (error == EEXIST || error == ENOTEMPTY) && isFolderEntry(to);
}

static void removeFolderTree(const char* path) {
  deleteFolder(path);
  if (rmdir(path) == 0) {
    logMessage("[Rename] Removed %s\n", path);
  } else {
    logMessage("[Rename] Could not remove %s\n", path);
  }
}

int doRename(const char* from, const char* to) {
  printWorkingDir();
  // Looked at first: a copy that would only be removed is not synced.
  if (isFolderEntry(to)) {
    logMessage("[Rename] '%s' is already in place; removing '%s'\n", to, from);
    removeFolderTree(from);
    return 0;
  }
  // A folder under its final name is whole on disk too, power loss or not.
  if (syncTree(from) != 0) {
    logMessage("[Rename] [FAIL] Could not bring '%s' to disk; it does not take the name '%s'\n", from, to);
    return -1;
  }
  if (rename(from, to) == 0) {
    logRenamed(from, to);
    return 0;
  }
  int error = errno;
  for (int retry = 0;; retry++) {
    if (isNameTaken(to, error)) {
      logMessage("[Rename] '%s' is already in place; removing '%s'\n", to, from);
      removeFolderTree(from);
      return 0;
    }
    if (retry == 10) {
      break;
    }
    logMessage("[Rename] Could not rename '%s' to '%s' [%d]\n", from, to, error);
#if WRAPPER_MAC
    // The file manager may move what rename(2) cannot.
    if (moveWithFileManager(from, to)) {
      logMessage("[Rename] OSX Rename worked.\n");
      logRenamed(from, to);
      return 0;
    }
#endif
    millisleep(300);
    if (rename(from, to) == 0) {
      logRenamed(from, to);
      return 0;
    }
    error = errno;
  }
  logMessage("[Rename] [FAIL] Could not rename '%s' to '%s' [%d]\n", from, to, error);
  logMessage("[Rename] Can do no better than a copy on this filesystem\n");
  // The copy is made in a temp folder beside the target and takes the
  // target's name only once it is whole, so that a killed or failed copy
  // never leaves a part of the component under its final name.
  char* parent = allocParentFolder(to);
  char* staging = (char*)malloc(ENTRY_PATH_SIZE);
  if (parent == NULL || staging == NULL || strlen(parent) + 100 >= ENTRY_PATH_SIZE) {
    free(parent);
    free(staging);
    logMessage("[Rename] Copy failed too! Severe filesystem issues.\n");
    return -1;
  }
  makeAppTempFolder(staging, parent, "", "");
  free(parent);
  int made = makeHeldFolder(staging);
  logMessage("[Rename] Created folder %s\n", to);
  int result = -1;
  bool copied = made == 0 && copyFolder(from, staging) == 0 && syncTree(staging) == 0;
  if (copied && rename(staging, to) == 0) {
    logMessage("[Rename] Copied %s to %s\n", from, to);
    syncParentFolder(to);
    // The copy is whole: the source would only be left behind.
    removeFolderTree(from);
    result = 0;
  } else if (copied && isNameTaken(to, errno)) {
    // Another run put the component in place meanwhile.
    logMessage("[Rename] '%s' is already in place; removing '%s'\n", to, from);
    removeFolderTree(staging);
    removeFolderTree(from);
    result = 0;
  } else {
    logMessage("[Rename] Copy failed too! Severe filesystem issues.\n");
    if (made == 0) {
      removeFolderTree(staging);
    }
  }
  free(staging);
  return result;
}

// ---- the temp folders of this run ----------------------------------------

// A run holds at most the updater's, the JRE's (two on macOS) and the
// application's temp folders at once.
enum { HELD_TEMP_SLOTS = 8 };
static char* heldTempFolders[HELD_TEMP_SLOTS];

// Guards the list and every rename or removal of a folder on it; recursive,
// so that an exit on a thread that holds it still cleans up.
static pthread_mutex_t heldLock;
static pthread_once_t heldLockOnce = PTHREAD_ONCE_INIT;
// Set once the exit-time clean-up has begun.
static bool cleaningUp = false;
static pthread_t cleaningThread;

static void initHeldLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&heldLock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// Takes the lock; a thread other than the one that cleans up, coming here
// after the clean-up began, waits for the end of the process instead.
static void lockHeldFolders() {
  pthread_once(&heldLockOnce, initHeldLock);
  pthread_mutex_lock(&heldLock);
  if (cleaningUp && !pthread_equal(cleaningThread, pthread_self())) {
    pthread_mutex_unlock(&heldLock);
    for (;;) {
      pause();
    }
  }
}

static void unlockHeldFolders() { pthread_mutex_unlock(&heldLock); }

static void removeTempFolder(const char* tempFolder) {
  logMessage("[Extractor] Removing %s\n", tempFolder);
  // A second pass takes what a writer still running added meanwhile.
  for (int pass = 0; pass < 2; pass++) {
    deleteFolder(tempFolder);
    if (rmdir(tempFolder) == 0 || errno == ENOENT) {
      return;
    }
  }
  logMessage("[Extractor] Could not remove %s\n", tempFolder);
}

// Takes a folder off the list, with the lock held.
static void forgetTempFolder(const char* tempFolder) {
  for (int i = 0; i < HELD_TEMP_SLOTS; i++) {
    if (heldTempFolders[i] != NULL && strcmp(heldTempFolders[i], tempFolder) == 0) {
      free(heldTempFolders[i]);
      heldTempFolders[i] = NULL;
    }
  }
}

static bool isOnList(const char* tempFolder) {
  for (int i = 0; i < HELD_TEMP_SLOTS; i++) {
    if (heldTempFolders[i] != NULL && strcmp(heldTempFolders[i], tempFolder) == 0) {
      return true;
    }
  }
  return false;
}

void discardTempFolder(const char* tempFolder) {
  lockHeldFolders();
  forgetTempFolder(tempFolder);
  removeTempFolder(tempFolder);
  unlockHeldFolders();
}

void removeHeldTempFolders() {
  // The children of the install first: nothing writes into a folder while
  // it goes.
  endRunningChildren();
  lockHeldFolders();
  cleaningThread = pthread_self();
  cleaningUp = true;
  for (int i = 0; i < HELD_TEMP_SLOTS; i++) {
    char* folder = heldTempFolders[i];
    if (folder != NULL) {
      heldTempFolders[i] = NULL;
      struct stat info;
      if (lstat(folder, &info) == 0) {
        removeTempFolder(folder);
      }
      free(folder);
    }
  }
  unlockHeldFolders();
}

// With the lock held.
static void addTempFolder(const char* tempFolder) {
  static bool registered = false;
  if (!registered) {
    atexit(removeHeldTempFolders);
    registered = true;
  }
  for (int i = 0; i < HELD_TEMP_SLOTS; i++) {
    if (heldTempFolders[i] == NULL) {
      heldTempFolders[i] = allocCopy(tempFolder);
      return;
    }
  }
  logMessage("[Extractor] More than %d temp folders at once; %s stays if the run fails\n",
             HELD_TEMP_SLOTS, tempFolder);
}

int makeHeldTempFolder(const char* tempFolder) {
  lockHeldFolders();
  int result = makeHeldFolder(tempFolder);
  int error = errno;
  if (result == 0) {
    addTempFolder(tempFolder);
  }
  unlockHeldFolders();
  errno = error;
  return result;
}

bool commitTempFolder(const char* tempFolder, const char* finalFolder) {
  lockHeldFolders();
  bool placed = isOnList(tempFolder) && doRename(tempFolder, finalFolder) == 0;
  if (placed) {
    forgetTempFolder(tempFolder);
  }
  unlockHeldFolders();
  return placed;
}

// ---- the sweep -------------------------------------------------------------

static bool startsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

static bool endsWith(const char* text, const char* suffix) {
  size_t a = strlen(text), b = strlen(suffix);
  return a >= b && strcmp(text + a - b, suffix) == 0;
}

// Temp folders held by no lock may be an older wrapper's, which takes
// none: one whose name gives the id of a running process stays, and one
// whose name gives none stays until it is this old.
enum { UNNAMED_TEMP_FOLDER_AGE = 3600 };

static bool mayBeOfARunWithoutLocks(const char* master, const char* name) {
  long pid = 0;
  if (sscanf(name, "SkelvaneTemp-%*d-%*d-%ldx", &pid) == 1) {
    return isProcessRunning(pid);
  }
  char path[MASTER_ENTRY_PATH_SIZE];
  struct stat info;
  return joinMasterEntry(path, master, name, NULL) && lstat(path, &info) == 0 &&
         info.st_mtime > time(NULL) - UNNAMED_TEMP_FOLDER_AGE;
}

void removeDeadTemps(const char* master) {
  char* path = (char*)malloc(MASTER_ENTRY_PATH_SIZE);
  int lock = lockFolderForSweep(master);
  DIR* dir = lock >= 0 ? opendir(master) : NULL;
  if (path == NULL || dir == NULL) {
    if (dir != NULL) {
      closedir(dir);
    }
    unlockFolder(lock);
    free(path);
    return;
  }
  // The temp folders, under the master folder's sweep lock: no run makes
  // one meanwhile, and each one there is held or dead.
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (!startsWith(entry->d_name, "SkelvaneTemp-") || !isFolderOfMaster(master, entry->d_name) ||
        !joinMasterEntry(path, master, entry->d_name, NULL) || isHeldByLiveRun(path) ||
        mayBeOfARunWithoutLocks(master, entry->d_name)) {
      continue;
    }
    logMessage("[Extractor] Removing %s, left by a run that has ended\n", path);
    deleteFolder(path);
    if (rmdir(path) != 0) {
      logMessage("[Extractor] Could not remove %s\n", path);
    }
  }
  unlockFolder(lock);
  // The copy temps of the installed components' programs.
  rewinddir(dir);
  while ((entry = readdir(dir)) != NULL) {
    if (!startsWith(entry->d_name, "Skelvane-") || !endsWith(entry->d_name, "-complete") ||
        !isFolderOfMaster(master, entry->d_name)) {
      continue;
    }
    if (joinMasterEntry(path, master, entry->d_name, "bin")) {
      removeDeadCopyTemps(path);
    }
#if WRAPPER_MAC
    if (joinMasterEntry(path, master, entry->d_name, "Contents/Home/bin")) {
      removeDeadCopyTemps(path);
    }
#endif
  }
  closedir(dir);
  free(path);
}
