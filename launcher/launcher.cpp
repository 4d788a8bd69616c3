#include "launcher/launcher.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/appfolders.h"
#include "core/log.h"
#include "core/paths.h"
#include "formats/markers.h"
#include "formats/streamutils.h"
#include "launcher/maclayer.h"

static const char DEFAULT_JRE_NAME[] = "Mac64JRE";
// Field sizes of the Tail section, the NUL included.
enum { FIELD_SIZE = 1024, PUBLIC_KEY_FIELD_SIZE = 8192, UPDATE_URL_FIELD_SIZE = 5000 };
// Read size of the JRE name override field.
enum { JRE_NAME_OVERRIDE_SIZE = 500 };
// printTruncated shows at most this many characters of a value.
enum { SHOWN_VALUE_LENGTH = 99 };

char* clazz = NULL;
char* jvmArguments[LAUNCHER_LIST_SLOTS];
int jvmArgumentsCount = 0;
char** classPathArray = NULL;
int classPathArrayCount = 0;
char* appArguments[LAUNCHER_LIST_SLOTS];
int appArgumentsCount = 0;

char* marker = NULL;
char* jreFolder = NULL;

// The master folder and the JRE bundle's path, for the life of the process.
static char masterFolder[LAUNCHER_PATH_SIZE];
static char bundlePath[LAUNCHER_PATH_SIZE];

char* app_name = NULL;
char* app_version = NULL;
char* jre_version = NULL;
char* fh_version = NULL;
char* min_splash = NULL;
char* derPublicKeyHex = NULL;
char* can_override_splash = NULL;
char* install_type = NULL;
char* silent_parameter = NULL;
char* update_url = NULL;

static void outOfMemory() {
  logMessage("[Launcher] Out of memory. Exiting...\n");
  exit(1);
}

static void* allocZeroed(size_t size) {
  void* block = calloc(size, 1);
  if (block == NULL) outOfMemory();
  return block;
}

// Appends word to a 1000-slot list; a word beyond the last slot ends the
// process rather than being dropped, so the application never runs with
// part of its command line.
static void appendWord(char** list, int* count, char* word, const char* what) {
  if (*count >= LAUNCHER_LIST_SLOTS) {
    logMessage("[Launcher] More than %d %s on the command line (at '%s'). Exiting...\n",
               LAUNCHER_LIST_SLOTS, what, word);
    exit(1);
  }
  list[(*count)++] = word;
}

void parseArguments(int argc, char** argv) {
  if (argc < 2) return;
  bool classSeen = false;
  for (int i = 1; i < argc; i++) {
    char* word = argv[i];
    if (strcmp(word, "-cp") == 0 || strcmp(word, "-classpath") == 0) {
      if (i + 1 >= argc) {
        logMessage("[Launcher] %s needs a class path after it. Exiting...\n", word);
        exit(1);
      }
      i++;
      // The later class path replaces the earlier one, whose block no one
      // else holds.
      free(classPathArray);
      classPathArray = split(argv[i], ':', &classPathArrayCount);
    } else if (word[0] == '-') {
      if (classSeen) {
        appendWord(appArguments, &appArgumentsCount, word, "application arguments");
      } else {
        appendWord(jvmArguments, &jvmArgumentsCount, word, "JVM options");
      }
    } else if (!classSeen) {
      clazz = word;
      classSeen = true;
    } else {
      appendWord(appArguments, &appArgumentsCount, word, "application arguments");
    }
  }
}

char** split(char* text, char separator, int* count) {
  int separators = 0;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == separator) separators++;
  }
  if (separators == 0) {
    char** single = (char**)allocZeroed(sizeof(char*));
    single[0] = text;
    *count = 1;
    return single;
  }
  // One block: the slots, then the copy of text that the pieces point into,
  // so that freeing the array frees everything.
  size_t slotsSize = (separators + 1) * sizeof(char*);
  size_t length = strlen(text);
  char** pieces = (char**)allocZeroed(slotsSize + length + 1);
  char* copy = (char*)pieces + slotsSize;
  memcpy(copy, text, length + 1);
  int stored = 0;
  for (size_t i = length; i > 0; i--) {
    char* p = copy + i - 1;
    if (*p != separator) continue;
    *p = '\0';
    if (p[1] != '\0') pieces[stored++] = p + 1;
  }
  if (copy[0] != '\0') pieces[stored++] = copy;
  *count = stored;
  return pieces;
}

void printTruncated(const char* label, const char* value) {
  if (value == NULL) {
    logMessage("[Launcher] %s = NULL", label);
  } else if (strlen(value) <= SHOWN_VALUE_LENGTH) {
    logMessage("[Launcher] %s = %s\n", label, value);
  } else {
    logMessage("[Launcher] %s = %.*s...\n", label, (int)SHOWN_VALUE_LENGTH, value);
  }
}

void extractTail(const char* programPath) {
  FILE* stream = fopen(programPath, "rb");
  if (stream == NULL) {
    logMessage("Failed to extract wrapper tail - couldn't open file %s\n", programPath);
    exit(1);
  }
  scanToMarker(stream, marker, TAIL_MARKER_LENGTH, "Tail");
  logMessage("Found Tail\n");

  struct {
    const char* name;
    char** global;
    int size;
  } fields[] = {
      {"App Name", &app_name, FIELD_SIZE},
      {"App Version", &app_version, FIELD_SIZE},
      {"JRE Version", &jre_version, FIELD_SIZE},
      {"FH Version", &fh_version, FIELD_SIZE},
      {"Min Splash MS", &min_splash, FIELD_SIZE},
      {"Signature Public Key", &derPublicKeyHex, PUBLIC_KEY_FIELD_SIZE},
      {"Can Override Splash", &can_override_splash, FIELD_SIZE},
      {"Install Type", &install_type, FIELD_SIZE},
      {"Silent Parameter", &silent_parameter, FIELD_SIZE},
      {"Update URL", &update_url, UPDATE_URL_FIELD_SIZE},
  };
  for (auto& field : fields) {
    *field.global = readString(stream, field.name, field.size);
    if (*field.global == NULL) outOfMemory();
  }
  for (auto& field : fields) {
    printTruncated(field.name, *field.global);
  }
  fclose(stream);
}

char* getJREName(const char* masterFolder) {
  char path[LAUNCHER_PATH_SIZE];
  if (strlen(masterFolder) + strlen("/SKApps/JreNameOverride") >= sizeof(path)) {
    logMessage("[Launcher] The master folder's path is too long: %s. Exiting...\n", masterFolder);
    exit(1);
  }
  setPath(path, masterFolder, "SKApps", "JreNameOverride");
  char* result = (char*)allocZeroed(JRE_NAME_SIZE);
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    logMessage("No JRE name override!\n");
    strcpy(result, DEFAULT_JRE_NAME);
    return result;
  }
  char* text = readString(file, "JRE Name Override", JRE_NAME_OVERRIDE_SIZE);
  fclose(file);
  if (text == NULL) outOfMemory();
  if (strcmp(text, "-") == 0) {
    logMessage("Ignoring JRE name -, using Mac64JRE\n");
    strcpy(result, DEFAULT_JRE_NAME);
  } else {
    // A cut name could match another JRE's folders: refuse it instead.
    if (strlen(text) > JRE_NAME_SIZE - 1) {
      logMessage("[Launcher] The JRE name override in %s has %lu characters, more than %d. Exiting...\n",
                 path, (unsigned long)strlen(text), JRE_NAME_SIZE - 1);
      exit(1);
    }
    strcpy(result, text);
    logMessage("JRE name overridden to %s\n", result);
  }
  free(text);
  return result;
}

// Ends the process when a path of `length` characters does not fit the
// launcher's path buffers.
static void requirePathRoom(const char* what, size_t length) {
  if (length >= LAUNCHER_PATH_SIZE) {
    logMessage("[Launcher] The %s path would be %lu characters, more than %d. Exiting...\n", what,
               (unsigned long)length, LAUNCHER_PATH_SIZE - 1);
    exit(1);
  }
}

void prepareLaunch(int argc, char** argv) {
  // The Tail section is read from the program's own file: the name it was
  // started by may be a bare one found along PATH, or name a file planted
  // in the working folder.
  char* ownPath = getOwnExecutablePath();
  if (ownPath == NULL) {
    logMessage("[Launcher] The launcher's own executable cannot be found: %s\n", strerror(errno));
    logMessage("Failed to extract wrapper tail - couldn't open file %s\n", argv[0]);
    exit(1);
  }
  prepareLaunchFrom(ownPath, argc, argv);
  free(ownPath);
}

void prepareLaunchFrom(const char* programFile, int argc, char** argv) {
  marker = allocAndInitMarker();
  if (marker == NULL) outOfMemory();
  parseArguments(argc, argv);
  logMessage("----- Starting Launcher -----\n");
  for (int i = 0; i < argc; i++) {
    logMessage("[Launcher]\t Arg[%d]=%s\n", i, argv[i]);
  }
  extractTail(programFile);

  char* sharedDir = locateSharedDirectory(install_type);
  requirePathRoom("master folder", strlen(sharedDir) + strlen("/Skelvane-") + strlen(app_name));
  setPath(masterFolder, sharedDir, "Skelvane-");
  strcat(masterFolder, app_name);
  free(sharedDir);
  logMessage("[Launcher] Master folder is %s\n", masterFolder);

  char* jreName = getJREName(masterFolder);
  logMessage("[Launcher] JRE name is is %s\n", jreName);

  char* newestJre = pickAndAllocLatestFromMaster(masterFolder, jreName);
  if (newestJre == NULL) {
    logMessage("[Launcher] No JRE named %s is installed in %s. Exiting...\n", jreName, masterFolder);
    exit(1);
  }
  logMessage("[Launcher] Located existing JRE runtime = %s\n", newestJre);

  requirePathRoom("JRE bundle", strlen(masterFolder) + 1 + strlen(newestJre) + strlen(".plugin"));
  jreFolder = (char*)allocZeroed(LAUNCHER_PATH_SIZE);
  setPath(jreFolder, masterFolder, newestJre);
  free(jreName);
  free(newestJre);
  logMessage("[Launcher] JRE path is %s\n", jreFolder);

  strcpy(bundlePath, jreFolder);
  strcat(bundlePath, ".plugin");
  loadOSXBundle(bundlePath);
}

bool parseStackSize(const char* text, unsigned long long* bytes) {
  if (*text < '0' || *text > '9') return false;
  unsigned long long value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    if (value > (ULLONG_MAX - 9) / 10) return false;
    value = value * 10 + (unsigned long long)(*text - '0');
  }
  unsigned long long unit = 1;
  if (*text == 'k' || *text == 'K') {
    unit = 1ULL << 10;
  } else if (*text == 'm' || *text == 'M') {
    unit = 1ULL << 20;
  } else if (*text == 'g' || *text == 'G') {
    unit = 1ULL << 30;
  }
  if (unit != 1) text++;
  if (*text != '\0' || value > ULLONG_MAX / unit) return false;
  *bytes = value * unit;
  return true;
}

size_t launchThreadStackSize(size_t pageSize) {
  unsigned long long size = LAUNCH_THREAD_MIN_STACK;
  for (int i = 0; i < jvmArgumentsCount; i++) {
    unsigned long long requested;
    if (strncmp(jvmArguments[i], "-Xss", 4) == 0 && parseStackSize(jvmArguments[i] + 4, &requested) &&
        requested > size) {
      size = requested;
    }
  }
  // The JVM refuses a larger -Xss itself, with its own message.
  if (size > LAUNCH_THREAD_MAX_STACK) size = LAUNCH_THREAD_MAX_STACK;
  if (pageSize > 0 && size % pageSize != 0) size += pageSize - size % pageSize;
  return (size_t)size;
}

void* run(void*) {
  if (clazz == NULL) {
    // Straight to standard output: this line bypasses the log channel.
    fputs("[ERROR] No class specified. Exiting...\n", stdout);
    fflush(stdout);
    exit(1);
  }
  // The JVM launch would leave the options beyond its limit out, and the
  // application would run with part of its command line.
  int options = jvmArgumentsCount + (classPathArrayCount > 0 ? 1 : 0);
  if (options > JVM_LAUNCH_OPTIONS) {
    logMessage("[Launcher] %d JVM options with the class path, more than the %d the JVM launch takes. Exiting...\n",
               options, JVM_LAUNCH_OPTIONS);
    exit(1);
  }
  // The JVM launch would leave out the entries that overflow its class path
  // text, and the application would run without them.
  size_t classPathLength = 0;
  for (int i = 0; i < classPathArrayCount; i++) {
    classPathLength += (i == 0 ? strlen("-Djava.class.path=") : 1) + strlen(classPathArray[i]);
  }
  if (classPathLength >= CLASS_PATH_OPTION_SIZE) {
    logMessage("[Launcher] The class path option would be %lu characters, more than the %d the JVM launch "
               "takes. Exiting...\n",
               (unsigned long)classPathLength, CLASS_PATH_OPTION_SIZE - 1);
    exit(1);
  }
  int result = launchJavaJNI(clazz, jreFolder, jvmArgumentsCount, jvmArguments, classPathArrayCount,
                             classPathArray, appArgumentsCount, appArguments);
  // A main that ended with an exception ends the process with 1, as java's.
  if (result == 0 && mainEndedWithException()) result = 1;
  exit(result);
}
