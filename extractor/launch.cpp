#include "extractor/launch.h"

#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/appfolders.h"
#include "core/files.h"
#include "core/installmode.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/spawner.h"
#include "extractor/javacommand.h"
#include "extractor/launchprops.h"
#include "extractor/startup.h"
#include "formats/streamutils.h"

#if WRAPPER_MAC
#include "mac/jnilauncher.h"  // launchJavaJNI, mainEndedWithException
#include "mac/jrebundle.h"    // loadOSXBundle
#endif

// The java command of the current launch.
static JavaCommand command;

#if WRAPPER_MAC
// A JRE folder and its bundle (the same name with ".plugin") have the same
// version, so the newest-folder lookup may give either. The launch needs
// the folder: the bundle has no bin of its own, and its path with ".plugin"
// once more names no bundle. The name is cut back in place when the folder
// is there.
static void useJreFolderOfBundle(const char* masterFolder, char* entryName) {
  size_t length = strlen(entryName);
  size_t suffixLength = strlen(".plugin");
  // A name that is nothing but ".plugin" is left alone too, since cutting it would leave an empty
  // name and the path of the master folder itself.
  if (length <= suffixLength || strcmp(entryName + length - suffixLength, ".plugin") != 0) {
    return;
  }
  // The 2 extra bytes are for the separator and the closing NUL.
  char* folder = (char*)calloc(strlen(masterFolder) + length + 2, 1);
  if (folder == NULL) {
    return;
  }
  setPath(folder, masterFolder, entryName);
  folder[strlen(folder) - suffixLength] = '\0';
  struct stat info;
  // lstat does not follow links, so a symbolic link in place of the JRE folder does not count and
  // the bundle name is kept.
  if (lstat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
    entryName[length - suffixLength] = '\0';
    logMessage("[Extractor] The newest JRE entry is a JRE bundle; launching with its JRE folder %s\n",
               entryName);
  }
  free(folder);
}
#endif

// Blocks of one launch, released when it returns (the child has its own
// copy of the vector by then).
static void** owned = NULL;
static size_t ownedCount = 0;
static size_t ownedCapacity = 0;

// Records a heap block for releaseOwned and hands the same pointer back, so a call can be wrapped
// around the allocation. The block must come from the malloc family and must not be freed
// elsewhere; NULL may be recorded, as free ignores it. The table grows from 64 to 128 to 256
// entries and so on.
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

// Only the count goes back to 0; the table keeps its memory and capacity for the next launch.
static void releaseOwned() {
  for (size_t i = 0; i < ownedCount; i++) {
    free(owned[i]);
  }
  ownedCount = 0;
}

static char* newBlock(size_t size) {
  char* block = (char*)calloc(size, 1);
  if (block == NULL) {
    logError("Out of memory\n");
    exit(1);
  }
  return own(block);
}

static char* newPathBuffer() { return newBlock(PATH_SIZE); }

static char* readOwnedString(FILE* stream, const char* label) {
  return own(readString(stream, label, 1024));
}

// ---- reading the launch file ----------------------------------------------

// The launch file's fields before its class path that the launch uses.
struct LaunchFileHead {
  int version;
  char* mainClass;
  char* appName;
  int jvmMem;
  int jvmStack;
};

// Opens folderName's launch file; appFolder (PATH_SIZE bytes) receives the
// app folder's path. Ends the process with 1 when it does not open.
static FILE* openLaunchFile(const char* masterFolder, const char* folderName, char* appFolder) {
  size_t appFolderLength = strlen(masterFolder) + 1 + strlen(folderName);
  requirePathRoom("launch file", appFolderLength + 1 + strlen("SkelvaneLaunch"));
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
  return launchFile;
}

static void readLaunchFileHead(FILE* launchFile, LaunchFileHead* head) {
  head->version = (int)readInt(launchFile, "LaunchFile VER");
  head->mainClass = readOwnedString(launchFile, "Class");
  readOwnedString(launchFile, "Class OnUpdate");
  head->appName = readOwnedString(launchFile, "App Name");
  readOwnedString(launchFile, "OS ICNS");
  readBoolean(launchFile, "URL Required");
  head->jvmMem = (int)readInt(launchFile, "jvmMem (old)");
  head->jvmStack = (int)readInt(launchFile, "jvmStack (old)");
}

// "-Xmx"/"-Xms" + megabytes + "m" as the next JVM option when the launch
// file's value is above 0.
static void addMemoryOption(const char* prefix, int megabytes) {
  if (megabytes <= 0) return;
  char* option = newBlock(100);
  snprintf(option, 100, "%s%dm", prefix, megabytes);
  addJvmOption(&command, option);
}

// Each entry's path is the app folder path (appFolderLength characters
// counted for it) joined with the entry, while the class path text has room.
static void readClassPath(FILE* launchFile, const char* appFolder, size_t appFolderLength) {
  logMessage("[Extractor] Building classpath\n");
  long classpathCount = readInt(launchFile, "Classpath Count");
  for (long i = 0; i < classpathCount; i++) {
    size_t room = (command.classPathLength > 0 ? 1 : 0) + appFolderLength + 1;
    if (feof(launchFile) && command.classPathLength + room >= CLASSPATH_SIZE) {
      logMessage("[Extractor] The launch file ends after %ld of its %ld class path entries\n", i,
                 classpathCount);
      break;
    }
    char* entry = readOwnedString(launchFile, "Classpath Entry");
    if (command.classPathLength + room + strlen(entry) >= CLASSPATH_SIZE) {
      logMessage("[Extractor] Class path full (%d bytes): entry %s left out\n", CLASSPATH_SIZE,
                 entry);
      continue;
    }
    char* path = newBlock(strlen(appFolder) + 1 + strlen(entry) + 1);
    setPath(path, appFolder, entry);
    bool inProcess = fitsInProcessLaunch(&command, appFolderLength + 1 + strlen(entry));
#if WRAPPER_MAC
    if (!inProcess) {
      logMessage("[Extractor] Class path entry %s left out of the in-process launch\n", entry);
    }
#endif
    addClassPathEntry(&command, path, strlen(path), inProcess);
  }
}

static void readExtraArgs(FILE* launchFile) {
  long extraCount = readInt(launchFile, "Extra Args Count");
  logMessage("[Extractor] Reading %ld extra args\n", extraCount);
  for (long i = 0; i < extraCount; i++) {
    if (feof(launchFile) && !hasVectorRoom(&command)) {
      logMessage("[Extractor] The launch file ends after %ld of its %ld extra args\n", i,
                 extraCount);
      break;
    }
    addAppArg(&command, readOwnedString(launchFile, "Extra Args Entry"), "extra argument");
  }
}

// The fields after the extra arguments, by version; gives the JRE
// compatibility class (NULL below version 3).
static char* readTrailingFields(FILE* launchFile, int version) {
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
  return compatibilityClass;
}

// ---- the java program and the LSO file -------------------------------------

// The newest JRE folder of the JRE name in the master folder, or NULL.
static char* findPrivateJre(const char* masterFolder, const char* jre) {
  char* privateJre = own(pickAndAllocLatestFromMaster(masterFolder, jre));
#if WRAPPER_MAC
  if (privateJre != NULL) {
    useJreFolderOfBundle(masterFolder, privateJre);
  }
#endif
  return privateJre;
}

// The private JRE's java copy named after the application, made the first
// time it is needed. The launch file's App Name names a file in the JRE's
// bin folder, so it is held to the tail's rule; ends the process with 1
// when it breaks it.
static const char* appJavaProgram(const char* masterFolder, const char* privateJre,
                                  const char* appName) {
  if (!isSafeComponentName(appName)) {
    logError("[Extractor] App Name of the launch file invalid (contains '/' or '..')\n");
    exit(1);
  }
  requirePathRoom("java program", strlen(masterFolder) + strlen(privateJre) + strlen(appName) +
                                      strlen("/bin/java") + 2);
  char* program = newPathBuffer();
  setPath(program, masterFolder, privateJre, "bin", appName);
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
  return program;
}

// The private JRE's LSO file, or NULL when its path would not fit.
static char* lsoPathFor(const char* masterFolder, const char* privateJre) {
  const char* jreFolderName = pathToFile(privateJre);
  size_t lsoLength =
      strlen(masterFolder) + strlen("/SKApps/JRE-LastSuccessfulOptions-") + strlen(jreFolderName);
  if (lsoLength >= 10000) {
    logMessage("[Extractor] The LSO file path would be too long; no LSO options\n");
    return NULL;
  }
  char* lsoPath = newBlock(10000);
  setPath(lsoPath, masterFolder, "SKApps", "JRE-LastSuccessfulOptions-");
  strcat(lsoPath, jreFolderName);
  logMessage("[Extractor] JRE LSO file is %s\n", lsoPath);
  return lsoPath;
}

// The java program by launchclass; *lsoPath is set for a launch with the
// private JRE. Ends the process with 1 when that JRE is missing.
static const char* chooseJavaProgram(const char* masterFolder, const char* privateJre,
                                     const char* appName, const char* jre, int launchclass,
                                     char** lsoPath) {
  *lsoPath = NULL;
  if (launchclass == LAUNCH_APP) {
    if (privateJre == NULL) {
      logError("No private JRE available!\n");
      exit(1);
    }
    logMessage("[Extractor] Using private JRE %s\n", privateJre);
    const char* program = appJavaProgram(masterFolder, privateJre, appName);
    *lsoPath = lsoPathFor(masterFolder, privateJre);
    return program;
  }
  if (launchclass == LAUNCH_JRE_TEST) {
    logMessage("[Extractor] Checking for existing system JRE %s\n", jre);
    return jre;
  }
  return "";
}

// The launch property block with the LSO options, written as the launch
// properties file; ends the process with 99 when it cannot be written.
static void writeLaunchProperties(const char* props, const char* tailUpdateUrl,
                                  const char* dynamicUpdateUrl, const char* appFolder,
                                  const char* jre, const char* launchedFrom, const char* lsoPath) {
  size_t blockCapacity = 0;
  char* block = own(createLaunchProperties(props, tailUpdateUrl, dynamicUpdateUrl, appFolder, jre,
                                           launchedFrom, &blockCapacity));
  int firstOption = command.jvmOptionCount;
  readLSOFile(lsoPath, block, blockCapacity, &command);
  for (int i = firstOption; i < command.jvmOptionCount; i++) {
    own(command.jvmOptions[i]);
  }
  char* propsPath = newPathBuffer();
  writeLaunchPropertiesFile(block, appFolder, propsPath);
  command.propertiesFile = propsPath;
}

// ---- starting java ------------------------------------------------------------

// The launch vector of the command, logged.
static char** makeLaunchVector(int launchclass) {
  char* classpath = joinClassPath(&command, newBlock(CLASSPATH_SIZE));
  toNativePath(classpath);
  char** vector = own((char**)calloc(LAUNCH_SLOTS, sizeof(char*)));
  buildLaunchVector(&command, classpath, vector);
  logMessage("[Extractor] Executable: %s\n", command.program);
  for (int i = 0; i < LAUNCH_SLOTS && vector[i] != NULL; i++) {
    logMessage("[Extractor] Argument %d: %s\n", i, vector[i]);
  }
  logMessage("[Extractor] This is a newer extractor... launchclass is %d\n", launchclass);
  return vector;
}

static int spawnJava(char** vector, pid_t* pid) {
  return posix_spawn(pid, command.program, NULL, NULL, vector, getEnvP());
}

#if WRAPPER_MAC
// Loads the JRE bundle and, unless force_spawn says otherwise, runs the
// main class inside this process. True when main ran there.
static bool launchInProcess(const char* masterFolder, const char* jreFolder) {
  char* bundle = newPathBuffer();
  requirePathRoom("JRE bundle", strlen(jreFolder) + strlen(".plugin"));
  strcpy(bundle, jreFolder);
  strcat(bundle, ".plugin");
  restoreOSXBundle(masterFolder, jreFolder);
  loadOSXBundle(bundle);
  if (forceSpawn) {
    return false;
  }
  logMessage("[Extractor] Force spawn is %d so attempting to launch via JNI\n", 0);
  logStartSection("JNI Launch\n");
  static InProcessLists lists;
  buildInProcessLists(&command, &lists);
  int result = launchJavaJNI(command.mainClass, jreFolder, lists.jvmOptionCount, lists.jvmOptions,
                             lists.classPathCount, lists.classPath, lists.appArgCount,
                             lists.appArgs);
  logMessage("[Extractor] Return code for JNI launch was %d\n", result);
  logEndSection("JNI Launch\n");
  if (result == 0) {
    return true;
  }
  logMessage("[Extractor] JNI launch failed. Attempting legacy spawn instead\n");
  return false;
}
#endif

// Starts the application with the private JRE (on macOS first in this
// process); 0 when it was started, else the spawn's error number.
static int startApp(const char* masterFolder, const char* privateJre, char** vector) {
  char* jreFolder = newPathBuffer();
  setPath(jreFolder, masterFolder, privateJre);
  toNativePath(jreFolder);
  logMessage("[Extractor] JRE folder is %s\n", jreFolder);
#if WRAPPER_MAC
  if (launchInProcess(masterFolder, jreFolder)) {
    // main has run: no spawn, but an uncaught exception fails the run, as
    // it fails java's.
    return mainEndedWithException() ? 1 : 0;
  }
#endif
  logMessage("[Extractor] Attempting spawn launch\n");
  logStartSection("Spawn launch\n");
  closeLoggedFile();
  pid_t pid;
  int error = spawnJava(vector, &pid);
  if (error != 0) {
    logError("Launch Error %d.\n", error);
    return error;
  }
  return 0;
}

// Runs the JRE compatibility test: the child's exit code, -1 when it could
// not start or a signal ended it.
static int runCompatibilityTest(char** vector) {
  closeLoggedFile();
  // The launch vector's first slot is the program.
  return spawnAndWait(vector, NULL, NULL);
}

static int launchFromOwnedBlocks(const char* masterFolder, const char* props, int argc,
                                 char** argv, const char* folderName, const char* tailUpdateUrl,
                                 const char* dynamicUpdateUrl, const char* jre, int launchclass,
                                 const char* launchedFrom) {
  logStartSection("Launching");
  logMessage("[Extractor] Launching '%s' from master folder '%s' of class %d using JRE '%s'\n",
             folderName, masterFolder, launchclass, jre);
  char* appFolder = newPathBuffer();
  FILE* launchFile = openLaunchFile(masterFolder, folderName, appFolder);
  LaunchFileHead head;
  readLaunchFileHead(launchFile, &head);
  char* privateJre = findPrivateJre(masterFolder, jre);
  char* lsoPath = NULL;
  command.program =
      chooseJavaProgram(masterFolder, privateJre, head.appName, jre, launchclass, &lsoPath);

  addMemoryOption("-Xmx", head.jvmMem);
  addMemoryOption("-Xms", head.jvmStack);
  command.optionsBeforeClassPath = command.jvmOptionCount;
  readClassPath(launchFile, appFolder, strlen(masterFolder) + 1 + strlen(folderName));
  writeLaunchProperties(props, tailUpdateUrl, dynamicUpdateUrl, appFolder, jre, launchedFrom,
                        lsoPath);
  readExtraArgs(launchFile);
  char* compatibilityClass = readTrailingFields(launchFile, head.version);
  if (launchclass == LAUNCH_APP) {
    command.mainClass = head.mainClass;
  } else if (launchclass == LAUNCH_JRE_TEST) {
    command.mainClass = compatibilityClass;
  }
  logMessage("[Extractor] Appending %d command line args\n", argc);
  for (int i = 0; i < argc; i++) {
    addAppArg(&command, argv[i], "command line argument");
  }

  char** vector = makeLaunchVector(launchclass);
  fclose(launchFile);
  if (launchclass == LAUNCH_APP) {
    return startApp(masterFolder, privateJre, vector);
  }
  if (launchclass == LAUNCH_JRE_TEST) {
    return runCompatibilityTest(vector);
  }
  return -1;
}

int launchFromLaunchFile(const char* masterFolder, const char* props, int argc, char** argv,
                         const char* folderName, const char* tailUpdateUrl,
                         const char* dynamicUpdateUrl, const char* jre, int launchclass,
                         const char* launchedFrom) {
  clearJavaCommand(&command);
  int result = launchFromOwnedBlocks(masterFolder, props, argc, argv, folderName, tailUpdateUrl,
                                     dynamicUpdateUrl, jre, launchclass, launchedFrom);
  releaseOwned();
  clearJavaCommand(&command);
  return result;
}

int launchApp(const char* masterFolder, const char* props, int argc, char** argv,
              const char* folderName, const char* tailUpdateUrl, const char* dynamicUpdateUrl,
              const char* jreName, const char* launchedFrom) {
  return launchFromLaunchFile(masterFolder, props, argc, argv, folderName, tailUpdateUrl,
                              dynamicUpdateUrl, jreName, LAUNCH_APP, launchedFrom);
}

// Only exit status 72 from the compatibility class counts as compatible; 0, another status or a
// failed spawn (-1) gives false. A launch file that cannot be opened ends the process instead of
// returning false.
bool checkAppJreCompatibility(const char* masterFolder, const char* props, int argc,
                              char** argv, const char* folderName, const char* tailUpdateUrl,
                              const char* dynamicUpdateUrl, const char* candidateJava,
                              const char* launchedFrom) {
  return launchFromLaunchFile(masterFolder, props, argc, argv, folderName, tailUpdateUrl,
                              dynamicUpdateUrl, candidateJava, LAUNCH_JRE_TEST,
                              launchedFrom) == 72;
}
