// The values and helpers shared by every phase of the start-up flow.
#include "extractor/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform.h"
#include "core/appfolders.h"
#include "core/files.h"
#include "core/spawner.h"
#include "core/utils.h"
#include "formats/archive.h"

bool forceSpawn = false;

// Room kept behind every path built here for the names joined to it later
// ("/bin/unpack200", "/SkelvaneLaunch", "/nativesplash.png", ...).
enum { PATH_MARGIN = 100 };

void requirePathRoom(const char* what, size_t length) {
  if (length + PATH_MARGIN >= PATH_SIZE) {
    logError("The %s path would be longer than %d characters; cannot go on\n", what,
             PATH_SIZE - PATH_MARGIN - 1);
    exit(1);
  }
}

bool isSilent(const char* silentParameter, int count, char** arguments) {
  if (silentParameter == NULL || silentParameter[0] == '\0') {
    return false;
  }
  for (int i = 0; i < count; i++) {
    if (strcmp(arguments[i], silentParameter) == 0) {
      return true;
    }
  }
  return false;
}

bool showsWindow(const StartupValues* v) { return !v->silent && !v->prepareOnly; }

bool extractTailEntry(StartupValues* v, const char* unpack200, const char* targetFolder) {
  int rejectedBefore = rejectedArchiveCount();
#if WRAPPER_MAC
  long signedLength = -1;
  extractArchiveFileCheckSignature(v->lzmaPath, unpack200, targetFolder, v->tail, &signedLength,
                                   NULL, v->key);
#else
  extractArchiveFileIgnoreSignature(v->lzmaPath, unpack200, targetFolder, v->tail, v->key);
#endif
  return rejectedArchiveCount() == rejectedBefore;
}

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

static void removeHeldTempFolders() {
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

// ---- ending on a signal --------------------------------------------------

static int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: one write.
static void onEndingSignal(int signalNumber) {
  int saved = errno;
  unsigned char number = (unsigned char)signalNumber;
  ssize_t written = write(signalPipe[1], &number, 1);
  (void)written;
  errno = saved;
}

static void* watchEndingSignals(void* unused) {
  (void)unused;
  unsigned char number;
  ssize_t got;
  do {
    got = read(signalPipe[0], &number, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) {
    return NULL;
  }
  logMessage("[Extractor] Ended by signal %d; cleaning up\n", (int)number);
  // Cleaned up here first: a run thread that meanwhile comes to exit on
  // its own then waits in the clean-up, instead of ending the process
  // under it.
  removeHeldTempFolders();
  exit(128 + number);
}

void endRunOnSignals() {
  static bool started = false;
  if (started || pipe(signalPipe) != 0) {
    return;
  }
  fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
  pthread_t watcher;
  if (pthread_create(&watcher, NULL, watchEndingSignals, NULL) != 0) {
    close(signalPipe[0]);
    close(signalPipe[1]);
    return;
  }
  pthread_detach(watcher);
  started = true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGHUP, &action, NULL);
}

char* newestUpdaterFolder(const StartupValues* v) {
  char* installed = pickAndAllocLatestFromMaster(v->masterFolder, "Skelvane");
  if (!v->fhPending ||
      (installed != NULL && pickVersionFromAppFolderName(installed) > atol(v->fhVersion))) {
    return installed;
  }
  free(installed);
  return allocCopy(pathToFile(v->fhTemp));
}
