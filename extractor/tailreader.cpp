#include "extractor/tailreader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/appfolders.h"
#include "core/codecs.h"
#include "core/files.h"
#include "core/log.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "core/platform.h"
#include "extractor/launchprops.h"
#include "extractor/startup.h"
#include "formats/crypt.h"
#include "formats/markers.h"
#include "formats/propsbuffer.h"
#include "formats/streamutils.h"

static const char* PLUS_LINE = "++++++++++++++++++++++++++++++++++++++++++++++++\n";

// A copy of text in a block with room for one more character.
static char* allocWithRoomForSlash(const char* text) {
  size_t length = strlen(text);
  // The two extra zeroed bytes hold an appended slash and the NUL: "a/b" gets 5 bytes, and the
  // text is already terminated if no slash is added.
  char* copy = (char*)calloc(length + 2, 1);
  if (copy == NULL) {
    logError("Out of memory\n");
    exit(1);
  }
  memcpy(copy, text, length);
  return copy;
}

// The sections are read from the program's own file, never by the name it
// was started with: a bare name found along PATH, or one that names a file
// planted in the working folder, would open something else. On Linux the
// very file that runs, through /proc, even if its path has changed since.
// A file opened for reading and never inherited: the tools, the JVMs and
// every other program the run starts get no descriptor of it.
static FILE* openForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return NULL;
  }
  FILE* stream = fdopen(fd, "rb");
  if (stream == NULL) {
    close(fd);
  }
  return stream;
}

static FILE* openOwnExecutable(StartupValues* v) {
#if !WRAPPER_MAC
  FILE* running = openForReading("/proc/self/exe");
  if (running != NULL) {
    return running;
  }
#endif
  return openForReading(v->absoluteExePath);
}

static FILE* openParamsSection(StartupValues* v) {
#if WRAPPER_MAC
  // The Params section lives in the bundle's Resources folder.
  char* exeDir = allocParentFolder(v->absoluteExePath);
  if (exeDir == NULL || strlen(exeDir) + strlen("/../Resources/AppParams.excludefromsigning") >= 1024) {
    logMessage("[Extractor] *********************** Failed to extract wrapper params - couldn't open params file\n");
    exit(1);
  }
  logMessage("[Extractor] The executable dir is %s\n", exeDir);
  char paramsFile[1024];
  setPath(paramsFile, exeDir, "..", "Resources", "AppParams.excludefromsigning");
  free(exeDir);
  FILE* stream = openForReading(paramsFile);
  if (stream == NULL) {
    logMessage("[Extractor] *********************** Failed to extract wrapper params - couldn't open params file\n");
    exit(1);
  }
  return stream;
#else
  FILE* stream = openOwnExecutable(v);
  if (stream == NULL) {
    logMessage("[Extractor] *********************** Failed to extract wrapper params - couldn't open file %s\n",
               v->absoluteExePath);
    exit(1);
  }
  return stream;
#endif
}

// Applies the few pairs that steer the wrapper itself; other names have no effect here and are
// just stored by the caller. The caller frees name and value afterwards, so whatever v keeps must
// be a copy.
static void actOnDynamicProperty(StartupValues* v, const char* name, const char* value) {
  if (strcmp(name, "update_url") == 0) {
    logMessage("[DynProps] Dynamic Update URL: %s\n", value);
    v->dynamicUpdateUrl = allocWithRoomForSlash(value);
  } else if (strcmp(name, "splash_image") == 0) {
    if (strlen(value) <= 99) {
      logMessage("[DynProps] Splash Image is %s\n", value);
    } else {
      logMessage("[DynProps] Splash Image is %.99s...\n", value);
    }
    logMessage("[DynProps] Base64 decoding image...\n");
    size_t length = 0;
    v->splashImage = base64_decode(value, strlen(value), &length);
    // After a failed decode the length is 0, so it never describes an image that is not there.
    v->splashImageLength = v->splashImage != NULL ? length : 0;
    logMessage("[DynProps] Decode complete\n");
  } else if (strcmp(name, "jre_name") == 0) {
    size_t length = strlen(value);
    if (length > MAX_JRE_NAME_LENGTH) {
      logMessage("[DynProps] JRE name of %lu characters is longer than %d; keeping %s\n",
                 (unsigned long)length, MAX_JRE_NAME_LENGTH, v->jreName);
      return;
    }
    // The extra byte carries the NUL, so the longest accepted name fills 5000 bytes. A rejected
    // name leaves the earlier one in place.
    memcpy(v->jreName, value, length + 1);
    logMessage("[DynProps] JRE name from dynamic launch properties is %s\n", v->jreName);
  } else if (strcmp(name, "wrapper_autotest") == 0) {
    // The presence of the pair is enough; its value is not examined.
    v->autotest = true;
  } else if (strcmp(name, "show_no_ui") == 0) {
    if (strcmp(value, "true") == 0) {
      // Silent mode is only switched on here: a value other than "true" does not clear it.
      v->silent = true;
    }
  } else if (strcmp(name, "force_spawn") == 0) {
    // Unlike show_no_ui, this assigns both ways, so the last force_spawn pair decides.
    forceSpawn = strcmp(value, "true") == 0;
  }
}

static void readParamsSection(StartupValues* v, FILE* stream, const char* paramsMarker) {
  scanToMarker(stream, paramsMarker, PARAMS_MARKER_LENGTH, "Params");
  logMessage("[Extractor] Found Params marker. Extracting now...\n");
  // This one buffer takes the dynamic pairs now and the static properties in readWrapperTail, so
  // this pass must come first.
  v->props = (PropsBuffer)calloc(RUN_PROPS_SIZE, 1);
  if (v->props == NULL) {
    logError("Out of memory\n");
    exit(1);
  }
  // The count is read as a long and taken as an int (on i386 both are
  // 32 bits, so it saturates at 2147483647 as the reader does).
  int count = (int)readInt(stream, "Params Count");
  logMessage("\n");
  logMessage("%s", PLUS_LINE);
  logMessage("+++ Processing %d dynamic properties\n", count);
  logMessage("%s", PLUS_LINE);
  // A zero or negative count runs no iteration. An oversized one stops at the end of the file,
  // since the count comes from the stream and is not otherwise checked.
  for (int i = 0; i < count; i++) {
    if (feof(stream)) {
      // Pairs missing at the end would all be empty.
      logMessage("[DynProps] The Params section ends after %d of its %d pairs\n", i, count);
      break;
    }
    char* name = readString(stream, "Param Name", 1024);
    char* value = readString(stream, "Param Value", 200000);
    if (strlen(value) <= 100) {
      logMessage("[DynProps] Dynamic Param %d: %s=[%s]\n", i, name, value);
    } else {
      logMessage("[DynProps] Dynamic Param %d: %s=[%.99s...]\n", i, name, value);
    }
    addPropertyChecked(v->props, RUN_PROPS_SIZE, false, name, value);
    actOnDynamicProperty(v, name, value);
    free(name);
    free(value);
  }
  logEndSection("Processing dynamic properties\n");
}

static void loadPublicKey(StartupValues* v) {
  size_t hexLength = strlen(v->publicKeyHex);
  if (hexLength == 0) {
    logMessage("[Extractor] Public key length %d (no public key)\n", 0);
    // With a NULL key, extractArchive accepts archives without a signature block; with a key, it
    // rejects them.
    v->key = NULL;
    return;
  }
  // Two hex digits make one byte, so 10 digits need 5 bytes and get 7. hexToBytes is given this
  // size as its limit.
  int size = (int)(hexLength / 2 + 2);
  unsigned char* der = (unsigned char*)calloc((size_t)size, 1);
  int length = hexToBytes(der, size, v->publicKeyHex);
  logMessage("[Extractor] Processed public key of length %d\n", length);
  v->key = loadDEREncodedPublicKey(der, length);
  // Logs the pointer's low 32 bits, not the key's contents.
  logMessage("[Extractor] Public Key: %08X\n", (unsigned int)(uintptr_t)v->key);
}

// Lets a file in the master folder replace the JRE name, so it runs after masterFolder is set and
// wins over a jre_name pair. A file that cannot be opened changes nothing.
static void applyJreNameOverride(StartupValues* v) {
  char path[PATH_SIZE];
  setPath(path, v->masterFolder, "SKApps", "JreNameOverride");
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    logMessage("[JREOverride] No JRE name override, will continue to use %s\n", v->jreName);
    return;
  }
  logMessage("[JREOverride] Processing JRE Override file (JreNameOverride)\n");
  char* name = readString(file, "JRE Override App Name", 500);
  fclose(file);
  if (strcmp(name, "-") == 0) {
    logMessage("[JREOverride] Ignoring JRE name -, keeping %s\n", v->jreName);
  } else {
    strcpy(v->jreName, name);  // at most 499 characters
    logMessage("[JREOverride] JRE name overriden to %s\n", v->jreName);
  }
  free(name);
}

// The wrapper's absolute path; ends the run when it cannot be found.
static void locateOwnExecutable(StartupValues* v) {
  v->absoluteExePath = getOwnExecutablePath();
  if (v->absoluteExePath == NULL) {
    logMessage("[Extractor] The wrapper's own executable cannot be found: %s\n", strerror(errno));
#if WRAPPER_MAC
    logMessage("[Extractor] *********************** Failed to extract wrapper params - couldn't open params file\n");
#else
    logMessage("[Extractor] *********************** Failed to extract wrapper params - couldn't open file %s\n",
               v->exePath);
#endif
    exit(1);
  }
  logMessage("[Extractor] The absolute wrapper path is %s\n", v->absoluteExePath);
  logMessage("[Extractor] The executable name is %s\n", v->exePath);
}

// The Params section, from its own stream, which is closed after it.
static void readParams(StartupValues* v, const char* paramsMarker) {
  FILE* params = openParamsSection(v);
  readParamsSection(v, params, paramsMarker);
  if (v->prepareOnly) {
    logMessage("[Extractor] This is an elevated run purely to prepare an installation. Will not show UI or launch an app\n");
  }
  logMessage("\n");
  logStartSection("Extracting wrapper tail\n");
  fclose(params);
}

// Opens the tail stream and puts it behind the Tail marker.
static void openTailSection(StartupValues* v, const char* tailMarker) {
  v->tail = openOwnExecutable(v);
  if (v->tail == NULL) {
    logMessage("[Extractor] ************************* Failed to extract wrapper tail - couldn't open file %s\n",
               v->absoluteExePath);
    exit(1);
  }
  scanToMarker(v->tail, tailMarker, TAIL_MARKER_LENGTH, "Tail");
  logMessage("[Extractor] Found tail marker\n");
}

// The ten static fields; the stream then stands at the first archive entry.
static void readStaticFields(StartupValues* v) {
  v->appName = readString(v->tail, "App Name", 1024);
  v->appVersion = readString(v->tail, "App Version", 1024);
  v->jreVersion = readString(v->tail, "JRE Version", 1024);
  v->fhVersion = readString(v->tail, "FH Version", 1024);
  v->minSplashMs = readString(v->tail, "Min Splash MS", 1024);
  v->publicKeyHex = readString(v->tail, "Signature Public Key", 8192);
  v->canOverrideSplash = readString(v->tail, "Can Override Splash", 1024);
  v->installType = readString(v->tail, "Install Type", 1024);
  v->silentParameter = readString(v->tail, "Silent Parameter", 1024);
  char* updateUrlField = readString(v->tail, "Update URL", 5000);
  v->updateUrl = allocWithRoomForSlash(updateUrlField);
  free(updateUrlField);
}

// The static field, or for "D" the dynamic update_url.
static void selectUpdateUrl(StartupValues* v) {
  if (strcmp(v->updateUrl, "D") == 0) {
    if (v->dynamicUpdateUrl != NULL) {
      logMessage("[Extractor] Will use Dynamic Update URL: %s\n", v->dynamicUpdateUrl);
      v->effectiveUpdateUrl = v->dynamicUpdateUrl;
    } else {
      logMessage("[Extractor] Will use Dynamic Update URL: %s\n", "");
      logMessage("[Extractor] No update_url dynamic property was given: the update URL is empty\n");
      v->effectiveUpdateUrl = allocWithRoomForSlash("");
    }
  } else {
    logMessage("[Extractor] Will use Static Update URL: %s\n", v->updateUrl);
    v->effectiveUpdateUrl = v->updateUrl;
  }
}

static void decideSilentInstall(StartupValues* v) {
  if (!v->silent) {
    v->silent = isSilent(v->silentParameter, v->userArgc, v->userArgv);
  }
  logMessage("[Extractor] Is silent install is %d\n", v->silent ? 1 : 0);
}

static void addStaticProperties(StartupValues* v) {
  logMessage("[Extractor] Setting up static properties\n");
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "update_url", v->updateUrl);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "install_type", v->installType);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "min_splash_ms", v->minSplashMs);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "sksig_public_key", v->publicKeyHex);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "can_override_splash", v->canOverrideSplash);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "app_name", v->appName);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "wrapper_app_version", v->appVersion);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "wrapper_fh_version", v->fhVersion);
  addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "silent_parameter", v->silentParameter);
  if (v->silent) {
    addPropertyChecked(v->props, RUN_PROPS_SIZE, true, "show_no_ui", "true");
  }
}

static void locateSharedDir(StartupValues* v) {
  v->sharedDir = locateSharedDirectory(v->installType);
  logMessage("[Extractor] Shared dir is %s\n", v->sharedDir);
}

static void endUpdateUrlWithSlash(StartupValues* v) {
  logMessage("[Extractor] Update URL is currently '%s'\n", v->effectiveUpdateUrl);
  size_t urlLength = strlen(v->effectiveUpdateUrl);
  if (urlLength > 0 && v->effectiveUpdateUrl[urlLength - 1] != '/') {
    v->effectiveUpdateUrl[urlLength] = '/';  // each candidate block has room for it
    v->effectiveUpdateUrl[urlLength + 1] = '\0';
  }
  logMessage("[Extractor] Update URL is now '%s'\n", v->effectiveUpdateUrl);
}

// Names the master folder and opens the log file in it.
static void setUpMasterFolder(StartupValues* v) {
  if (!isSafeComponentName(v->appName)) {
    // The App Name names the master folder in the shared directory.
    logMessage("[Extractor] App Name invalid (contains '/' or '..')\n");
    exit(1);
  }
  requirePathRoom("master folder",
                  strlen(v->sharedDir) + 1 + strlen("Skelvane-") + strlen(v->appName));
  setPath(v->masterFolder, v->sharedDir, "Skelvane-");
  strcat(v->masterFolder, v->appName);
  logMessage("[Extractor] Master folder is %s\n", v->masterFolder);
  setupFileLogging(v->masterFolder);
}

static void settleJreName(StartupValues* v) {
  applyJreNameOverride(v);
  if (!isSafeComponentName(v->jreName)) {
    // The JRE name names app folders and the version file.
    logMessage("[Extractor] JRE name invalid (contains '/' or '..')\n");
    exit(1);
  }
  if (v->jreName[0] == '\0') {
    logMessage("[Extractor] No JRE name was given (no jre_name property, no override file): the JRE name is empty\n");
  }
}

static void makeSharedConfigFolder(StartupValues* v) {
  char sharedConfig[PATH_SIZE];
  setPath(sharedConfig, v->masterFolder, "SKAppsSharedConfig");
  if (makeDir(sharedConfig) != 0) {
    logMessage("[Extractor] Unable to create folder %s: %s\n", sharedConfig, strerror(errno));
  }
}

void readWrapperTail(StartupValues* v) {
  char* tailMarker = allocAndInitMarker();
  char paramsMarker[PARAMS_MARKER_LENGTH];
  initParamsMarker(paramsMarker);

  locateOwnExecutable(v);
  readParams(v, paramsMarker);
  openTailSection(v, tailMarker);
  readStaticFields(v);
  selectUpdateUrl(v);
  decideSilentInstall(v);
  logEndSection("Extracting tail\n");
  addStaticProperties(v);
  loadPublicKey(v);
  locateSharedDir(v);
  endUpdateUrlWithSlash(v);
  setUpMasterFolder(v);
  settleJreName(v);
  makeSharedConfigFolder(v);
}
