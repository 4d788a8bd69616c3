#include "extractor/launchprops.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "extractor/javacommand.h"
#include "extractor/startup.h"
#include "formats/propsbuffer.h"
#include "formats/streamutils.h"

#if WRAPPER_MAC
#include "mac/appshell.h"  // getRequestedURL
#endif

bool addPropertyChecked(char* block, size_t capacity, bool isStatic, const char* name,
                        const char* value) {
  // The key entry starts behind the last entry's 0x00 (at 0 in an empty
  // block); key, its 0x00, the value (0x04 when empty) and the closing pair
  // of 0x00 bytes follow.
  size_t used = (size_t)propsLen(block);
  size_t start = used > 0 ? used + 1 : 0;
  size_t valueLength = strlen(value);
  size_t needed = start + 7 + strlen(name) + 1 + (valueLength > 0 ? valueLength : 1) + 2;
  if (needed > capacity) {
    logMessage("[Props] No room for the %s property %s (%lu bytes needed, %lu available); "
               "property skipped\n",
               isStatic ? "static" : "dynamic", name, (unsigned long)(needed - start),
               (unsigned long)(capacity > start ? capacity - start : 0));
    return false;
  }
  if (isStatic) {
    addStaticProperty(block, name, value);
  } else {
    addDynamicProperty(block, name, value);
  }
  return true;
}

static long countFolderEntries(const char* folder) {
  long count = 0;
  DIR* dir = opendir(folder);
  if (dir == NULL) {
    return 0;
  }
  while (readdir(dir) != NULL) {
    count++;
  }
  closedir(dir);
  return count;
}

char* makeLaunchPropertiesFile(char* dest, const char* folder) {
  long count = countFolderEntries(folder);
  char suffix[64];
  snprintf(suffix, sizeof(suffix), "%lu-%ld", (unsigned long)getCurrentTimeMillis(), count);
  requirePathRoom("launch properties file",
                  strlen(folder) + 1 + strlen("SKLaunchProperties-") + strlen(suffix));
  setPath(dest, folder, "SKLaunchProperties-");
  strcat(dest, suffix);
  return dest;
}

char* createLaunchProperties(const char* props, const char* tailUpdateUrl,
                                      const char* dynamicUpdateUrl, const char* appFolder,
                                      const char* jre, const char* launchedFrom, size_t* capacity) {
  logMessage("[Extractor] Creating launch properties\n");
  size_t used = (size_t)propsLen(props);
  size_t size = used + LAUNCH_PROPS_EXTRA;
  char* block = (char*)calloc(size, 1);
  if (block == NULL) {
    logError("Unable to allocate the launch properties\n");
    exit(1);
  }
  // The used bytes; the closing pair of 0x00 bytes comes from calloc.
  memcpy(block, props, used);
  *capacity = size;

  addPropertyChecked(block, size, true, "update_url", tailUpdateUrl);
  if (strcmp(tailUpdateUrl, "D") == 0 && dynamicUpdateUrl != NULL) {
    addPropertyChecked(block, size, false, "update_url", dynamicUpdateUrl);
  }
  addPropertyChecked(block, size, true, "app_dir", appFolder);
  addPropertyChecked(block, size, true, "jre_name", jre);
  addPropertyChecked(block, size, true, "launched_from_dynprops", launchedFrom);
#if WRAPPER_MAC
  char* requested = getRequestedURL();
  if (requested != NULL) {
    char* copy = allocCopy(requested);
    logMessage("[Extractor] Setting URL request dynamic property to '%s'\n", copy);
    addPropertyChecked(block, size, false, "url_req", copy);
  }
#endif
  return block;
}

void readLSOFile(const char* lsoPath, char* block, size_t capacity, JavaCommand* command) {
  logMessage("[Extractor] Checking LSO file\n");
  if (lsoPath == NULL) {
    logError("Not a private JRE (no need to check for LSO file)\n");
    return;
  }
  logMessage("[Extractor] Reading %s\n", lsoPath);
  FILE* lso = fopen(lsoPath, "rb");
  bool exists = doesFileExist(lsoPath);
  if (lso == NULL && exists) {
    for (int retry = 0; retry < 5; retry++) {
      logMessage("[Extractor] LSO file does exist. Retrying (%d)...", retry);
      lso = fopen(lsoPath, "rb");
      if (lso != NULL) {
        break;
      }
      millisleep(500);
    }
  }
  if (lso == NULL) {
    logError("JRE LSO file does not exist\n");
    return;
  }
  logMessage("[Extractor] JRE LSO file exists\n");
  long count = readInt(lso, "LSO Count");
  logMessage("[Extractor] Found %ld JVM Options\n", count);
  char countText[32];
  snprintf(countText, sizeof(countText), "%ld", count);
  addPropertyChecked(block, capacity, true, "jvm_options_count", countText);

  for (long i = 0; i < count; i++) {
    if (feof(lso) && !hasVectorRoom(command)) {
      // Only empty options would follow and none of them has a slot left.
      logMessage("[Extractor] The LSO file ends after %ld of its %ld options\n", i, count);
      break;
    }
    char* option = readString(lso, "LSO Entry", 1024);
    bool placed = hasVectorRoom(command);
    if (placed) {
      addJvmOption(command, option);
    } else {
      logMessage("[Extractor] Launch vector full: JVM option %ld (%s) not passed on\n", i, option);
    }
    char name[64];
    snprintf(name, sizeof(name), "jvm_options_%ld", i);
    if (strlen(option) <= 99) {
      logMessage("[Extractor] Launch Prop: %s = %s\n", name, option);
    } else {
      logMessage("[Extractor] Launch Prop: %s = %.99s...\n", name, option);
    }
    addPropertyChecked(block, capacity, true, name, option);
    if (!placed) {
      free(option);
    }
  }
  fclose(lso);
}

void writeLaunchPropertiesFile(const char* block, const char* appFolder, char* pathBuffer) {
  logMessage("[Extractor] Writing launch properties file\n");
  makeLaunchPropertiesFile(pathBuffer, appFolder);
  int length = propsLen(block);
  logMessage("[Extractor] Writing launch properties to %s\n", pathBuffer);
  logMessage("[Extractor] Launch properties length is %d\n", length);
  // Never over an existing file: two wrappers launching the same folder in
  // the same millisecond would pick the same name, and the second would
  // empty the file the first one's Java side is reading. Such a clash goes
  // the way of any failed open: a retry under a fresh name.
  FILE* out = createNewFile(pathBuffer);
  int error = errno;
  for (int retry = 0; out == NULL && retry < 5; retry++) {
    makeLaunchPropertiesFile(pathBuffer, appFolder);
    logMessage("[Retry] Writing launch properties to %s\n", pathBuffer);
    out = createNewFile(pathBuffer);
    error = errno;
    if (out == NULL) {
      millisleep(500);
    }
  }
  if (out == NULL) {
    logError("Unable to write Launch Properties file! Cannot run!: %s\n", strerror(error));
    exit(99);
  }
  logMessage("[Extractor] Writing to file\n");
  size_t written = length > 0 ? fwrite(block, 1, (size_t)length, out) : 0;
  bool flushed = fflush(out) == 0;
  bool closed = fclose(out) == 0;
  if (written != (size_t)(length > 0 ? length : 0) || !flushed || !closed) {
    // A cut-off file would hand the Java side half the properties.
    remove(pathBuffer);
    logError("Unable to write Launch Properties file! Cannot run!\n");
    exit(99);
  }
  logMessage("[Extractor] Finished writing launch properties file\n");
}
