// The wrapper's start-up flow: the install decision, the updater and
// application extraction, and the values every phase hands on.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "formats/crypt.h"
#include "formats/propsbuffer.h"

// Path buffers of the flow.
enum { PATH_SIZE = 5000 };
// The property buffer that the tail reader fills.
enum { RUN_PROPS_SIZE = 200000 };

// An update URL starting with this text is not usable (the wrapper fetches
// no version file from it in the carried-JRE way).
#define PLACEHOLDER_UPDATE_URL "http://placeholder"
enum { PLACEHOLDER_UPDATE_URL_LENGTH = 18 };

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
  char* absoluteExePath;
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

  // From the install decision and the extraction.
  char fhFolder[PATH_SIZE];
  char fhTemp[PATH_SIZE];
  char appFolder[PATH_SIZE];
  char appTemp[PATH_SIZE];
  char lzmaPath[PATH_SIZE];
  char jreFolder[PATH_SIZE];
  char* unpack200;
  char* newestFh;
};

// Reads the wrapper tail, installs or picks what is installed, and starts
// the Java side. Every path ends the process with exit().
[[noreturn]] void extractWrapperTail(char* exePath, int userArgc, char** userArgv, int fullArgc,
                                     char** fullArgv, bool prepareOnly);

// False for a NULL or empty silent parameter; otherwise true when one of
// the first count arguments equals it.
bool isSilent(const char* silentParameter, int count, char** arguments);

// True when url starts with the 18 characters of PLACEHOLDER_UPDATE_URL.
bool isInvalidUpdateURL(const char* url);

// Fetches updateURL + "Skelvane-" + jreName + "-version.txt" into that file
// name in folder; skipped for a placeholder URL. The outcome is not reported.
void downloadVersionFile(const char* folder, const char* updateURL, const char* jreName);

// Hand-over to an elevated run; on these platforms it ends the process with 1.
[[noreturn]] void doElevatedSetupAndLaunch(const char* appName, int argc, char** argv, bool silent);

// Reads the tail's next archive entry into targetFolder with v's LZMA tool
// and key (Linux: extractArchiveFileIgnoreSignature).
void extractTailEntry(StartupValues* v, const char* unpack200, const char* targetFolder);

// Ends the process with 1 after a clear message when the text of the given
// length cannot be joined into a PATH_SIZE buffer. `what` names the path.
void requirePathRoom(const char* what, size_t length);
