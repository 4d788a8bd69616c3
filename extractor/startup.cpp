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

#include "core/appfolders.h"
#include "core/commit.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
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
