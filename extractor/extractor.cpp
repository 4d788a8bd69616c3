#include "extractor/extractor.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "core/appfolders.h"
#include "core/commit.h"
#include "core/files.h"
#include "core/installmode.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "extractor/jresetup.h"
#include "extractor/launch.h"
#include "extractor/startup.h"
#include "extractor/tailreader.h"
#include "desktop/desktop.h"

void doElevatedSetupAndLaunch(const char* appName, int argc, char** argv, bool silent) {
  (void)appName;
  (void)argc;
  (void)argv;
  (void)silent;
  exit(1);
}

// The length is tested before makeAppFolder writes into dest. The sum takes the three variable
// parts and a literal for the fixed text around them.
static void makeCheckedAppFolder(char* dest, const char* master, const char* name,
                                 const char* version) {
  requirePathRoom("app folder", strlen(master) + strlen(name) + strlen(version) +
                                    strlen("/Skelvane---complete"));
  makeAppFolder(dest, master, name, version);
}

// A java that could not be started (its "Launch Error" line is logged) is
// a failed run, and whoever started the wrapper learns it: exit 1.
[[noreturn]] static void launchAndExit(StartupValues* v, const char* folder) {
  int result = launchApp(v->masterFolder, v->props, v->userArgc, v->userArgv, folder, v->updateUrl,
                         v->dynamicUpdateUrl, v->jreName, v->absoluteExePath);
  // Any non-zero result becomes 1, so the exit status tells only success or failure and not
  // launchApp's own number.
  exit(result == 0 ? 0 : 1);
}

// The install decision: true for the extract path.
static bool decideToExtract(StartupValues* v, const char* newestFh, const char* newestJre) {
  bool fhEmbedded = v->fhVersion[0] != '\0';
  bool appEmbedded = v->appVersion[0] != '\0';
  // Both an updater and a JRE are needed to run, so one missing folder forces the extract path,
  // however old the carried versions are.
  if (newestFh == NULL || newestJre == NULL) {
    logMessage("[Extractor] No latest FH or JRE version exists, will check tail for online/offline info\n");
    return true;
  }
  logMessage("[Extractor] Latest FH version exists: %s\n", newestFh);
  logMessage("[Extractor] Existing JRE exists: %s\n", newestJre);
  // The comparison is strict: a carried version 120 against an installed 120 just runs, while 121
  // extracts. An empty version is ruled out first, since atol would read it as 0.
  if (fhEmbedded && atol(v->fhVersion) > pickVersionFromAppFolderName(newestFh)) {
    logMessage("[Extractor] Our FH version is newer than existing latest version so will extract and run\n");
    return true;
  }
  logMessage("[Extractor] Latest FHversion is newer or same as our version so will just run\n");
  // Without both versions in the tail there is no application to compare, so the installed updater
  // decides alone.
  if (!fhEmbedded || !appEmbedded) {
    return false;
  }
  char* newestApp = pickAndAllocLatestFromMaster(v->masterFolder, v->appName);
  if (newestApp == NULL) {
    logMessage("[Extractor] No app version found and we are offline so will extract\n");
    return true;
  }
  if (atol(v->appVersion) > pickVersionFromAppFolderName(newestApp)) {
    logMessage("[Extractor] Our App version is newer than existing latest version so will extract and run\n");
    return true;
  }
  logMessage("[Extractor] Latest App version is newer or same as our version so will just run\n");
  return false;
}

// Called twice by installUpdater, for the temp folder and then for the final one, because the
// rename moves the tool and the first path stops being valid.
static void setLzmaPath(StartupValues* v, const char* folder) {
  setPath(v->lzmaPath, folder, LZMA_TOOL_NAME);
  logMessage("[Extractor] LZMA path is %s\n", v->lzmaPath);
}

static void overrideSplashImage(StartupValues* v) {
  // Only the exact text "1" allows the override. The later exits leave the image in the temp
  // folder as it is and the run goes on.
  if (strcmp(v->canOverrideSplash, "1") != 0) {
    return;
  }
  logMessage("[Extractor] Authorised to override the splash image.\n");
  if (v->splashImage == NULL || v->splashImageLength == 0) {
    return;
  }
  char path[2000];
  // The comparison keeps a byte for the NUL: the file part has 17 characters, so a temp path of
  // 1982 gives 1999 and fits, and 1983 is turned away.
  if (strlen(v->fhTemp) + strlen("/nativesplash.png") >= sizeof(path)) {
    logMessage("[Extractor] The splash image path is too long; keeping the carried splash image\n");
    return;
  }
  setPath(path, v->fhTemp, "nativesplash.png");
  toNativePath(path);
  logMessage("[Extractor] Overwriting splash image at %s\n", path);
  FILE* file = fopen(path, "wb");
  if (file == NULL) {
    logMessage("[Extractor] Unable to open %s for writing; keeping the carried splash image\n", path);
    return;
  }
  fwrite(v->splashImage, 1, v->splashImageLength, file);
  fclose(file);
  chmodInstalled(path);
}

// The updater of this run failed its check: its temp folder serves the
// run and is removed at the finish.
static bool updaterRejected = false;

static void installUpdater(StartupValues* v) {
  if (makeDir(v->masterFolder) != 0) {
    logMessage("[Extractor] Unable to create folder %s: %s\n", v->masterFolder, strerror(errno));
  }
  removeDeadTemps(v->masterFolder);
  makeCheckedAppFolder(v->fhAppFolder, v->masterFolder, "Skelvane", v->fhVersion);
  makeAppTempFolder(v->fhTemp, v->masterFolder, "Skelvane", v->fhVersion);
  makeCheckedAppFolder(v->appFolder, v->masterFolder, v->appName, v->appVersion);
  makeAppTempFolder(v->appTemp, v->masterFolder, v->appName, v->appVersion);
  logMessage("[Extractor] FH folder is %s\n", v->fhAppFolder);
  logMessage("[Extractor] FH temp is %s\n", v->fhTemp);

  if (makeHeldTempFolder(v->fhTemp) != 0) {
    logMessage("[Extractor] Unable to create FH Temp folder - assuming elevation required: %s\n", strerror(errno));
    logMessage("[Extractor] Performing elevated setup and launch");
    doElevatedSetupAndLaunch(v->appName, v->fullArgc, v->fullArgv, v->silent);
  }
  setPath(v->fhFolder, v->fhTemp);
  setLzmaPath(v, v->fhTemp);

  bool accepted = extractTailEntry(v, NULL, v->fhTemp);
  logMessage("[Extractor] Ensuring LZMA is executable.\n");
  if (chmod(v->lzmaPath, installMode()) != 0) {
    logMessage("[Extractor] ***************************** Error setting LZMA executable!\n");
  }
  accepted = extractTailEntry(v, NULL, v->fhTemp) && accepted;
  overrideSplashImage(v);
  accepted = extractTailEntry(v, NULL, v->fhTemp) && accepted;
  accepted = extractTailEntry(v, NULL, v->fhTemp) && accepted;
  logMessage("[Extractor] Extracted FH and FH Version\n");

  if (accepted) {
    // The JRE set-up and the application use the LZMA tool and receive the
    // version file here; the updater takes its name once they are in place.
    logMessage("[Extractor] FH folder %s takes its name once the JRE and the application are in place\n",
               v->fhAppFolder);
    v->fhPending = true;
  } else {
    // Never installed: this run takes the LZMA tool and the splash from the
    // temp folder, launches the newest installed updater and removes the
    // temp folder before it does.
    logError("[Extractor] The updater archive failed its signature check; %s is not installed\n",
             v->fhAppFolder);
    updaterRejected = true;
  }

  char splashPath[PATH_SIZE];
  setPath(splashPath, v->fhFolder, "nativesplash.png");
  logMessage("[Extractor] Native Splash PNG path is %s\n", splashPath);
  logMessage("[Extractor] Configuring splash\n");
  configureSplash(splashPath);
  logMessage("[Extractor] Showing splash\n");
  if (showsWindow(v)) {
    showSplash();
  }
  setProgress(-1);
}

// The file the JRE set-up fetched into the updater's temp folder, moved
// into an updater folder of the same version that is installed already
// (its rename then keeps that folder as it is), as a fetch straight into it
// would have left it.
static void carryVersionFile(StartupValues* v) {
  struct stat info;
  if (stat(v->fhAppFolder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    return;
  }
  char name[PATH_SIZE];
  if (strlen("Skelvane-") + strlen(v->jreName) + strlen("-version.txt") >= sizeof(name)) {
    return;
  }
  snprintf(name, sizeof(name), "Skelvane-%s-version.txt", v->jreName);
  char from[PATH_SIZE];
  char to[PATH_SIZE];
  setPath(from, v->fhTemp, name);
  setPath(to, v->fhAppFolder, name);
  if (stat(from, &info) == 0 && rename(from, to) != 0) {
    logMessage("[Extractor] Could not move %s to %s: %s\n", from, to, strerror(errno));
  }
}

// The updater takes its app folder name last. The install decision goes
// by the newest updater folder, so a run that ends before this point
// (killed, a full disk, a failed download) leaves the older updater the
// newest one, and the next run installs the whole update again instead of
// starting the new updater on the old JRE. A JRE or an application of
// this run that did not take its name keeps the updater out too, and so
// does a failed rename of its own: its temp folder goes, and the run goes
// on with the newest updater installed.
static void commitUpdater(StartupValues* v) {
  if (!v->fhPending) {
    return;
  }
  v->fhPending = false;
  if (v->commitFailed) {
    logError("[Extractor] A component of this run is not installed, so neither is %s\n",
             v->fhAppFolder);
    discardTempFolder(v->fhTemp);
    return;
  }
  carryVersionFile(v);
  logMessage("[Extractor] Renaming FH folder to %s\n", v->fhAppFolder);
  if (!commitTempFolder(v->fhTemp, v->fhAppFolder)) {
    logError("[Extractor] The updater in %s could not take its name %s, so it is not installed\n",
             v->fhTemp, v->fhAppFolder);
    discardTempFolder(v->fhTemp);
    return;
  }
  chmodInstalled(v->fhAppFolder);
  logMessage("[Extractor] Recreating FH location\n");
  setPath(v->fhFolder, v->fhAppFolder);
  setLzmaPath(v, v->fhFolder);
}

static void installApplication(StartupValues* v) {
  if (v->appVersion[0] == '\0') {
    logMessage("[Extractor] Online installer - no app to extract\n");
    return;
  }
  logMessage("[Extractor] Offline installer - app to extract.");
  logMessage("[Extractor] APP folder is %s\n", v->appFolder);
  logMessage("[Extractor] APP temp is %s\n", v->appTemp);
  if (makeHeldTempFolder(v->appTemp) != 0) {
    logError("Unable to create App Temp folder: %s\n", strerror(errno));
    exit(1);
  }
  logMessage("[Extractor] Extracting App...\n");
  bool accepted = extractTailEntry(v, v->unpack200, v->appTemp);
  accepted = extractTailEntry(v, v->unpack200, v->appTemp) && accepted;
  if (!accepted) {
    logError("[Extractor] The application archive failed its signature check; %s is not installed\n",
             v->appFolder);
    discardTempFolder(v->appTemp);
    return;
  }
  if (!commitTempFolder(v->appTemp, v->appFolder)) {
    logError("[Extractor] The application in %s could not take its name %s, so it is not installed\n",
             v->appTemp, v->appFolder);
    discardTempFolder(v->appTemp);
    v->commitFailed = true;
    return;
  }
  logMessage("[Extractor] Renaming App folder to %s\n", v->appFolder);
}

void extractWrapperTail(char* exePath, int userArgc, char** userArgv, int fullArgc,
                        char** fullArgv, bool prepareOnly) {
  init();

  StartupValues* v = (StartupValues*)calloc(1, sizeof(StartupValues));
  if (v == NULL) {
    puts("Out of memory");
    exit(1);
  }
  v->exePath = exePath;
  v->userArgc = userArgc;
  v->userArgv = userArgv;
  v->fullArgc = fullArgc;
  v->fullArgv = fullArgv;
  v->prepareOnly = prepareOnly;
  readWrapperTail(v);

  if (v->fhVersion[0] == '\0') {
    logMessage("[Extractor] No Fernhollow embedded, we are just a launcher\n");
  } else {
    logMessage("[Extractor] Fernhollow version is %s\n", v->fhVersion);
  }
  if (v->appVersion[0] == '\0') {
    logMessage("[Extractor] ONLINE wrapper: No App embedded, FH will download and run\n");
  } else {
    logMessage("[Extractor] OFFLINE wrapper: App version is %s\n", v->appVersion);
  }
  logMessage("[Extractor] Checking for a latest valid FH\n");
  char* newestFh = pickAndAllocLatestFromMaster(v->masterFolder, "Skelvane");
  char* newestJre = pickAndAllocLatestFromMaster(v->masterFolder, v->jreName);

  if (!decideToExtract(v, newestFh, newestJre)) {
    logMessage("[Extractor] Running without extraction now\n");
    fclose(v->tail);
    if (v->prepareOnly) {
      exit(0);
    }
    launchAndExit(v, newestFh);
  }

  logMessage(newestJre == NULL ? "[Extractor] Note: No latest JRE version exists\n"
                               : "[Extractor] Note: Latest JRE version does exist\n");
  logMessage(newestFh == NULL ? "[Extractor] Note: No latest FH version exists\n"
                              : "[Extractor] Note: Latest FH version does exist\n");
  if (v->fhVersion[0] == '\0') {
    logMessage("[Extractor] Unable to run (we are just a launcher)\n");
    exit(1);
  }
  endRunOnSignals();
  installUpdater(v);
  setUpJre(v);
  installApplication(v);
  commitUpdater(v);

  if (updaterRejected) {
    discardTempFolder(v->fhTemp);
  }
  v->newestFh = pickAndAllocLatestFromMaster(v->masterFolder, "Skelvane");
  if (v->newestFh == NULL) {
    logError("No latest App version even after download!\n");
    exit(1);
  }
  cleanup();
  logMessage("[Extractor] Will now run latest FH %s\n", v->newestFh);
  fclose(v->tail);
  if (v->prepareOnly) {
    exit(0);
  }
  launchAndExit(v, v->newestFh);
}
