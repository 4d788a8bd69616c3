// The values of one start-up that every phase of the flow shares (tail
// reader, install decision, JRE set-up, launch), and the few helpers they
// all use. Each phase includes this header; none reaches into another.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "formats/crypt.h"
#include "formats/propsbuffer.h"

// Path buffers of the flow.
enum { PATH_SIZE = 5000 };
// The property buffer that the tail reader fills.
enum { RUN_PROPS_SIZE = 200000 };

// The LZMA tool carried as the tail's first entry.
#define LZMA_TOOL_NAME (sizeof(long) == 4 ? "lzma32" : "lzma64")

// Set by the force_spawn dynamic property (read by the macOS launch).
extern bool forceSpawn;

// The values of one start-up, set by one phase and read by later ones.
struct StartupValues {
  // From the command line.
  char* exePath;
  int userArgc;
  char** userArgv;
  int fullArgc;
  char** fullArgv;
  bool prepareOnly;

  // From the wrapper tail.
  char* absoluteExePath;  // the program's own file, whatever exePath names
  PropsBuffer props;  // RUN_PROPS_SIZE bytes
  char* appName;
  char* appVersion;
  char* jreVersion;
  char* fhVersion;
  char* minSplashMs;
  char* publicKeyHex;
  char* canOverrideSplash;
  char* installType;
  char* silentParameter;
  char* updateUrl;           // the "Update URL" field, room for the final '/'
  char* dynamicUpdateUrl;    // last update_url pair, NULL when none
  char* effectiveUpdateUrl;  // updateUrl or dynamicUpdateUrl (or "" for "D" without a pair)
  bool silent;
  bool autotest;
  unsigned char* splashImage;
  size_t splashImageLength;
  Rsa_key* key;
  char* sharedDir;
  char masterFolder[PATH_SIZE];
  char jreName[PATH_SIZE];
  FILE* tail;  // positioned at the next archive entry

  // From the install decision and the extraction. fhFolder is where the
  // updater of this run lies: its temp folder until it takes its app
  // folder name (fhAppFolder) at the end of the extraction, once the JRE
  // and the application are in place (fhPending until then); a temp
  // folder whose archive failed its check stays one (removed at the finish).
  char fhFolder[PATH_SIZE];
  char fhAppFolder[PATH_SIZE];
  bool fhPending;
  char fhTemp[PATH_SIZE];
  char appFolder[PATH_SIZE];
  char appTemp[PATH_SIZE];
  char lzmaPath[PATH_SIZE];
  char jreFolder[PATH_SIZE];
  char* unpack200;
  char* newestFh;
  // A component of this run (the JRE, the application) did not take its
  // app folder name: the updater does not take its name either.
  bool commitFailed;
};

// False for a NULL or empty silent parameter; otherwise true when one of
// the first count arguments equals it.
bool isSilent(const char* silentParameter, int count, char** arguments);

// Ends the process with 1 after a clear message when the text of the given
// length cannot be joined into a PATH_SIZE buffer. `what` names the path.
void requirePathRoom(const char* what, size_t length);

// The splash window is shown: neither a silent install nor a prepare-only run.
bool showsWindow(const StartupValues* v);

// Reads the tail's next archive entry into targetFolder with v's LZMA tool
// and key (Linux: extractArchiveFileIgnoreSignature). False when an archive
// it carried failed its signature check (nothing of it was extracted).
bool extractTailEntry(StartupValues* v, const char* unpack200, const char* targetFolder);

// From here on SIGINT, SIGTERM and SIGHUP end the run with the clean-up
// of every other exit and the exit code 128 + the signal's number. The
// handler only writes the number into a pipe; a thread of its own reads it
// and calls exit.
void endRunOnSignals();

// New block with the bare name of the newest updater: the newest app
// folder of "Skelvane", or this run's updater while it waits in its temp
// folder and is not older than that. NULL when there is none.
char* newestUpdaterFolder(const StartupValues* v);
