#include "extractor/launch.h"

#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/platform.h"
#include "core/appfolders.h"
#include "core/files.h"
#include "core/utils.h"
#include "extractor/launchprops.h"
#include "extractor/startup.h"
#include "formats/streamutils.h"

#if WRAPPER_MAC
#include <crt_externs.h>

#include "mac/jnilauncher.h"  // launchJavaJNI, mainEndedWithException
#include "mac/jrebundle.h"    // loadOSXBundle
#define environ (*_NSGetEnviron())
#else
extern char** environ;
#endif

#if WRAPPER_MAC
// The lists of the in-process launch.
enum { MAC_LIST_SLOTS = 1000, MAC_CLASSPATH_ENTRY_SIZE = 1000 };
static char* macJvmOptions[MAC_LIST_SLOTS];
static int macJvmOptionCount = 0;
static char** macClasspathEntries = NULL;
static int macClasspathCount = 0;
static char* macAppArgs[MAC_LIST_SLOTS];
static int macAppArgCount = 0;

static void addMacListEntry(char** list, int* count, char* text, const char* what) {
  if (*count < MAC_LIST_SLOTS) {
    list[(*count)++] = text;
  } else {
    logMessage("[Extractor] The in-process %s list is full; %s not passed on\n", what, text);
  }
}

void addMacJvmOption(char* option) {
  addMacListEntry(macJvmOptions, &macJvmOptionCount, option, "JVM options");
}

// A JRE folder and its bundle (the same name with ".plugin") have the same
// version, so the newest-folder lookup may give either. The launch needs
// the folder: the bundle has no bin of its own, and its path with ".plugin"
// once more names no bundle. The name is cut back in place when the folder
// is there.
static void useJreFolderOfBundle(const char* masterFolder, char* entryName) {
  size_t length = strlen(entryName);
  size_t suffixLength = strlen(".plugin");
  if (length <= suffixLength || strcmp(entryName + length - suffixLength, ".plugin") != 0) {
    return;
  }
  char* folder = (char*)calloc(strlen(masterFolder) + length + 2, 1);
  if (folder == NULL) {
    return;
  }
  setPath(folder, masterFolder, entryName);
  folder[strlen(folder) - suffixLength] = '\0';
  struct stat info;
  if (lstat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
    entryName[length - suffixLength] = '\0';
    logMessage("[Extractor] The newest JRE entry is a JRE bundle; launching with its JRE folder %s\n",
               entryName);
  }
  free(folder);
}
#endif

// Puts text into the next slot while `reserve` slots before the closing
// NULL slot stay free; otherwise logs that it is dropped.
static bool pushArg(char** vector, int* next, char* text, int reserve, const char* what) {
  if (*next < LAUNCH_SLOTS - 1 - reserve) {
    vector[(*next)++] = text;
    return true;
  }
  logMessage("[Extractor] Launch vector full (%d slots): %s '%s' not passed on\n", LAUNCH_SLOTS,
             what, text);
  return false;
}

// Blocks of one launch, released when it returns (the child has its own
// copy of the vector by then).
static void** owned = NULL;
static size_t ownedCount = 0;
static size_t ownedCapacity = 0;

template <typename T>
static T* own(T* block) {
  if (ownedCount == ownedCapacity) {
    size_t capacity = ownedCapacity == 0 ? 64 : ownedCapacity * 2;
    void** grown = (void**)realloc(owned, capacity * sizeof(void*));
    if (grown == NULL) {
      logError("Out of memory\n");
      exit(1);
    }
    owned = grown;
    ownedCapacity = capacity;
  }
  owned[ownedCount++] = (void*)block;
  return block;
}

// "-Xmx"/"-Xms" + megabytes + "m" into the next vector slot when the launch
// file's value is above 0 (on macOS also into the JVM options list).
static int addMemoryOption(char** vector, int next, const char* prefix, int megabytes) {
  if (megabytes <= 0) return next;
  char* option = own((char*)calloc(100, 1));
  snprintf(option, 100, "%s%dm", prefix, megabytes);
  vector[next++] = option;
#if WRAPPER_MAC
  addMacJvmOption(option);
#endif
  return next;
}

static void releaseOwned() {
  for (size_t i = 0; i < ownedCount; i++) {
    free(owned[i]);
  }
  ownedCount = 0;
}

static char* newPathBuffer() {
  char* path = (char*)calloc(PATH_SIZE, 1);
  if (path == NULL) {
    logError("Out of memory\n");
    exit(1);
  }
  return own(path);
}

static char* readOwnedString(FILE* stream, const char* label) {
  return own(readString(stream, label, 1024));
}

static int spawnJava(const char* program, char** vector, pid_t* pid) {
  return posix_spawn(pid, program, NULL, NULL, vector, environ);
}

static int launchFromOwnedBlocks(const char* masterFolder, const char* props, int argc,
                                 char** argv, const char* folderName, const char* tailUpdateUrl,
                                 const char* dynamicUpdateUrl, const char* jre, int launchclass,
                                 const char* launchedFrom) {
#if WRAPPER_MAC
  // Each launch fills the in-process lists afresh.
  macJvmOptionCount = 0;
  macClasspathEntries = NULL;
  macClasspathCount = 0;
  macAppArgCount = 0;
#endif
  logStartSection("Launching");
  logMessage("[Extractor] Launching '%s' from master folder '%s' of class %d using JRE '%s'\n",
             folderName, masterFolder, launchclass, jre);

  size_t appFolderLength = strlen(masterFolder) + 1 + strlen(folderName);
  requirePathRoom("launch file", appFolderLength + 1 + strlen("SkelvaneLaunch"));
  char* appFolder = newPathBuffer();
  setPath(appFolder, masterFolder, folderName);
  toNativePath(appFolder);
  char* launchFilePath = newPathBuffer();
  setPath(launchFilePath, masterFolder, folderName, "SkelvaneLaunch");
  toNativePath(launchFilePath);
  FILE* launchFile = fopen(launchFilePath, "rb");
  if (launchFile == NULL) {
    logError("Unable to open launch file %s\n", launchFilePath);
    exit(1);
  }

  int version = (int)readInt(launchFile, "LaunchFile VER");
  char* mainClass = readOwnedString(launchFile, "Class");
  char* classOnUpdate = readOwnedString(launchFile, "Class OnUpdate");
  char* launchAppName = readOwnedString(launchFile, "App Name");
  char* osIcns = readOwnedString(launchFile, "OS ICNS");
  bool urlRequired = readBoolean(launchFile, "URL Required");
  int jvmMem = (int)readInt(launchFile, "jvmMem (old)");
  int jvmStack = (int)readInt(launchFile, "jvmStack (old)");
  (void)classOnUpdate;
  (void)osIcns;
  (void)urlRequired;

  char* privateJre = own(pickAndAllocLatestFromMaster(masterFolder, jre));
#if WRAPPER_MAC
  if (privateJre != NULL) {
    useJreFolderOfBundle(masterFolder, privateJre);
  }
#endif
  const char* javaProgram = "";
  char* lsoPath = NULL;
  if (launchclass == LAUNCH_APP) {
    if (privateJre == NULL) {
      logError("No private JRE available!\n");
      exit(1);
    }
    logMessage("[Extractor] Using private JRE %s\n", privateJre);
    requirePathRoom("java program", strlen(masterFolder) + strlen(privateJre) +
                                        strlen(launchAppName) + strlen("/bin/java") + 2);
    char* program = newPathBuffer();
    setPath(program, masterFolder, privateJre, "bin", launchAppName);
    toNativePath(program);
    if (!doesFileExist(program)) {
      // Written under a temporary name and given its mode before it takes
      // its name: a launch killed during the copy, or two first launches at
      // once, never leave a partial copy that later launches would trust.
      char* jreJava = newPathBuffer();
      setPath(jreJava, masterFolder, privateJre, "bin", "java");
      toNativePath(jreJava);
      if (copyFileWithMode(jreJava, program, installMode()) != 0) {
        logError("Error setting app binary executable!\n");
      }
    }
    javaProgram = program;

    const char* jreFolderName = strrchr(privateJre, '/');
    jreFolderName = jreFolderName != NULL ? jreFolderName + 1 : privateJre;
    size_t lsoLength = strlen(masterFolder) + strlen("/SKApps/JRE-LastSuccessfulOptions-") +
                       strlen(jreFolderName);
    if (lsoLength < 10000) {
      lsoPath = own((char*)calloc(10000, 1));
      setPath(lsoPath, masterFolder, "SKApps", "JRE-LastSuccessfulOptions-");
      strcat(lsoPath, jreFolderName);
      logMessage("[Extractor] JRE LSO file is %s\n", lsoPath);
    } else {
      logMessage("[Extractor] The LSO file path would be too long; no LSO options\n");
    }
  } else if (launchclass == LAUNCH_JRE_TEST) {
    javaProgram = jre;
    logMessage("[Extractor] Checking for existing system JRE %s\n", jre);
  }

  char** vector = own((char**)calloc(LAUNCH_SLOTS, sizeof(char*)));
  int next = 0;
  vector[next++] = (char*)javaProgram;
  next = addMemoryOption(vector, next, "-Xmx", jvmMem);
  next = addMemoryOption(vector, next, "-Xms", jvmStack);
  vector[next++] = (char*)"-cp";

  logMessage("[Extractor] Building classpath\n");
  long classpathCount = readInt(launchFile, "Classpath Count");
  char* classpath = own((char*)calloc(CLASSPATH_SIZE, 1));
  size_t classpathLength = 0;
#if WRAPPER_MAC
  if (classpathCount > 0) {
    long slots = classpathCount < (long)MAC_LIST_SLOTS ? classpathCount : (long)MAC_LIST_SLOTS;
    macClasspathEntries = (char**)calloc((size_t)slots, sizeof(char*));
  }
#endif
  for (long i = 0; i < classpathCount; i++) {
    size_t room = (classpathLength > 0 ? 1 : 0) + appFolderLength + 1;
    if (feof(launchFile) && classpathLength + room >= CLASSPATH_SIZE) {
      logMessage("[Extractor] The launch file ends after %ld of its %ld class path entries\n", i,
                 classpathCount);
      break;
    }
    char* entry = readOwnedString(launchFile, "Classpath Entry");
    size_t added = room + strlen(entry);
    if (classpathLength + added >= CLASSPATH_SIZE) {
      logMessage("[Extractor] Class path full (%d bytes): entry %s left out\n", CLASSPATH_SIZE,
                 entry);
      continue;
    }
    if (classpathLength > 0) {
      strcat(classpath, ":");
    }
    strcat(classpath, appFolder);
    pathcat(classpath, entry);
    classpathLength = strlen(classpath);
#if WRAPPER_MAC
    if (appFolderLength + 1 + strlen(entry) < MAC_CLASSPATH_ENTRY_SIZE &&
        macClasspathCount < MAC_LIST_SLOTS) {
      char* full = (char*)calloc(MAC_CLASSPATH_ENTRY_SIZE, 1);
      setPath(full, appFolder, entry);
      macClasspathEntries[macClasspathCount++] = full;
    } else {
      logMessage("[Extractor] Class path entry %s left out of the in-process launch\n", entry);
    }
#endif
  }
  toNativePath(classpath);
  vector[next++] = classpath;

  size_t blockCapacity = 0;
  char* block = own(createLaunchProperties(props, tailUpdateUrl, dynamicUpdateUrl, appFolder,
                                                jre, launchedFrom, &blockCapacity));
  // Two slots stay free for the main class and the launch properties file.
  int firstOption = next;
  next = readLSOFile(lsoPath, block, blockCapacity, vector, next, 2);
  for (int i = firstOption; i < next; i++) {
    own(vector[i]);
  }

  int mainClassSlot = next++;

  char* propsPath = newPathBuffer();
  writeLaunchPropertiesFile(block, appFolder, propsPath);
  vector[next++] = propsPath;
#if WRAPPER_MAC
  addMacListEntry(macAppArgs, &macAppArgCount, propsPath, "application arguments");
#endif

  long extraCount = readInt(launchFile, "Extra Args Count");
  logMessage("[Extractor] Reading %ld extra args\n", extraCount);
  for (long i = 0; i < extraCount; i++) {
    if (feof(launchFile) && next >= LAUNCH_SLOTS - 1) {
      logMessage("[Extractor] The launch file ends after %ld of its %ld extra args\n", i,
                 extraCount);
      break;
    }
    char* extra = readOwnedString(launchFile, "Extra Args Entry");
    if (pushArg(vector, &next, extra, 0, "extra argument")) {
#if WRAPPER_MAC
      addMacListEntry(macAppArgs, &macAppArgCount, extra, "application arguments");
#endif
    }
  }

  char* compatibilityClass = NULL;
  if (version >= 3) {
    compatibilityClass = readOwnedString(launchFile, "Main Class JRECompatibility");
    logMessage("[Extractor] Read JRE compatibility class %s\n", compatibilityClass);
  }
  if (version >= 4) {
    free(readString(launchFile, "Main Class PostInstall", 1024));
    free(readString(launchFile, "Main Class PreUninstall", 1024));
  }
  if (version >= 5) {
    int optionCount = (int)readInt(launchFile, "App JVM Option Count");
    for (int i = 0; i < optionCount && !feof(launchFile); i++) {
      free(readString(launchFile, "App JVM Option Entry", 1024));
    }
  }
  if (version >= 6) {
    readBoolean(launchFile, "Must Fork");
  }

  if (launchclass == LAUNCH_APP) {
    vector[mainClassSlot] = mainClass;
  } else if (launchclass == LAUNCH_JRE_TEST) {
    vector[mainClassSlot] = compatibilityClass;
  }

  logMessage("[Extractor] Appending %d command line args\n", argc);
  for (int i = 0; i < argc; i++) {
    if (pushArg(vector, &next, argv[i], 0, "command line argument")) {
#if WRAPPER_MAC
      addMacListEntry(macAppArgs, &macAppArgCount, argv[i], "application arguments");
#endif
    }
  }
  vector[next] = NULL;

  logMessage("[Extractor] Executable: %s\n", javaProgram);
  for (int i = 0; i < LAUNCH_SLOTS && vector[i] != NULL; i++) {
    logMessage("[Extractor] Argument %d: %s\n", i, vector[i]);
  }
  logMessage("[Extractor] This is a newer extractor... launchclass is %d\n", launchclass);
  fclose(launchFile);

  if (launchclass == LAUNCH_APP) {
    char* jreFolder = newPathBuffer();
    setPath(jreFolder, masterFolder, privateJre);
    toNativePath(jreFolder);
    logMessage("[Extractor] JRE folder is %s\n", jreFolder);
#if WRAPPER_MAC
    {
      char* bundle = newPathBuffer();
      requirePathRoom("JRE bundle", strlen(jreFolder) + strlen(".plugin"));
      strcpy(bundle, jreFolder);
      strcat(bundle, ".plugin");
      restoreOSXBundle(masterFolder, jreFolder);
      loadOSXBundle(bundle);
      if (!forceSpawn) {
        logMessage("[Extractor] Force spawn is %d so attempting to launch via JNI\n", 0);
        logStartSection("JNI Launch\n");
        int result = launchJavaJNI(mainClass, jreFolder, macJvmOptionCount, macJvmOptions,
                                   macClasspathCount, macClasspathEntries, macAppArgCount,
                                   macAppArgs);
        logMessage("[Extractor] Return code for JNI launch was %d\n", result);
        logEndSection("JNI Launch\n");
        if (result == 0) {
          // main has run: no spawn, but an uncaught exception fails the
          // run, as it fails java's.
          return mainEndedWithException() ? 1 : 0;
        }
        logMessage("[Extractor] JNI launch failed. Attempting legacy spawn instead\n");
      }
    }
#endif
    logMessage("[Extractor] Attempting spawn launch\n");
    logStartSection("Spawn launch\n");
    closeLoggedFile();
    pid_t pid;
    int error = spawnJava(javaProgram, vector, &pid);
    if (error != 0) {
      logError("Launch Error %d.\n", error);
      return error;
    }
    return 0;
  }
  if (launchclass == LAUNCH_JRE_TEST) {
    closeLoggedFile();
    pid_t pid;
    int error = spawnJava(javaProgram, vector, &pid);
    if (error != 0) {
      logError("Launch Error %d.\n", error);
      return -1;
    }
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited == -1 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) {
      return WEXITSTATUS(status);
    }
    return -1;
  }
  return -1;
}

int launchFromLaunchFile(const char* masterFolder, const char* props, int argc, char** argv,
                         const char* folderName, const char* tailUpdateUrl,
                         const char* dynamicUpdateUrl, const char* jre, int launchclass,
                         const char* launchedFrom) {
  int result = launchFromOwnedBlocks(masterFolder, props, argc, argv, folderName, tailUpdateUrl,
                                     dynamicUpdateUrl, jre, launchclass, launchedFrom);
  releaseOwned();
  return result;
}

int launchApp(const char* masterFolder, const char* props, int argc, char** argv,
              const char* folderName, const char* tailUpdateUrl, const char* dynamicUpdateUrl,
              const char* jreName, const char* launchedFrom) {
  return launchFromLaunchFile(masterFolder, props, argc, argv, folderName, tailUpdateUrl,
                              dynamicUpdateUrl, jreName, LAUNCH_APP, launchedFrom);
}

bool checkAppJreCompatibility(const char* masterFolder, const char* props, int argc,
                              char** argv, const char* folderName, const char* tailUpdateUrl,
                              const char* dynamicUpdateUrl, const char* candidateJava,
                              const char* launchedFrom) {
  return launchFromLaunchFile(masterFolder, props, argc, argv, folderName, tailUpdateUrl,
                              dynamicUpdateUrl, candidateJava, LAUNCH_JRE_TEST,
                              launchedFrom) == 72;
}
