// The values and helpers shared by every phase of the start-up flow.
#include "extractor/startup.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform.h"
#include "core/appfolders.h"
#include "core/files.h"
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

void discardTempFolder(const char* tempFolder) {
  releaseTempFolder(tempFolder);
  logMessage("[Extractor] Removing %s\n", tempFolder);
  deleteFolder(tempFolder);
  if (rmdir(tempFolder) != 0) {
    logMessage("[Extractor] Could not remove %s\n", tempFolder);
  }
}

// A run holds at most the updater's, the JRE's (two on macOS) and the
// application's temp folders at once.
enum { HELD_TEMP_SLOTS = 8 };
static char* heldTempFolders[HELD_TEMP_SLOTS];

static void removeHeldTempFolders() {
  for (int i = 0; i < HELD_TEMP_SLOTS; i++) {
    char* folder = heldTempFolders[i];
    if (folder != NULL) {
      heldTempFolders[i] = NULL;
      struct stat info;
      if (lstat(folder, &info) == 0) {  // a copy's target is made by the copy
        discardTempFolder(folder);
      }
      free(folder);
    }
  }
}

void holdTempFolder(const char* tempFolder) {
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

void releaseTempFolder(const char* tempFolder) {
  for (int i = 0; i < HELD_TEMP_SLOTS; i++) {
    if (heldTempFolders[i] != NULL && strcmp(heldTempFolders[i], tempFolder) == 0) {
      free(heldTempFolders[i]);
      heldTempFolders[i] = NULL;
    }
  }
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
