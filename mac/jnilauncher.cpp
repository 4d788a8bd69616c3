// Runs a Java main class inside this process through the JNI Invocation API.
#include "mac/jnilauncher.h"

#include <dlfcn.h>
#include <jni.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/log.h"
#include "core/paths.h"
#include "mac/mainthread.h"

// The JVM library's file name is the one thing that differs between the
// platforms: the search paths below are the same.
#ifdef __APPLE__
static const char JVM_LIBRARY_NAME[] = "libjvm.dylib";
#else
static const char JVM_LIBRARY_NAME[] = "libjvm.so";
#endif

enum {
  MAX_JVM_OPTIONS = 100,       // the class path option included
  CLASS_NAME_SIZE = 1000,      // 999 characters and the NUL
  LIBRARY_PATH_SIZE = 5000,
  CLASS_PATH_SIZE = 50000,
};

static const char CLASS_PATH_PREFIX[] = "-Djava.class.path=";

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM** vm, void** env, void* args);

// Set once main has returned with an exception pending.
static bool mainThrew = false;

bool mainEndedWithException() { return mainThrew; }

int utf8ToUtf16(const char* text, unsigned short* units) {
  const unsigned char* p = (const unsigned char*)text;
  int count = 0;
  while (*p != 0) {
    unsigned lead = *p;
    if (lead < 0x80) {
      units[count++] = (unsigned short)lead;
      p++;
      continue;
    }
    // The length that the lead byte announces and the range of the byte
    // after it; every later byte is 80..BF. ED takes 80..BF as well: the
    // JDK replaces an encoded surrogate as a whole.
    int length;
    unsigned codePoint;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      units[count++] = 0xFFFD;
      p++;
      continue;
    }
    int taken = 1;
    while (taken < length && p[taken] >= low && p[taken] <= high) {
      codePoint = (codePoint << 6) | (p[taken] & 0x3F);
      low = 0x80;
      high = 0xBF;
      taken++;
    }
    // A cut sequence is replaced as far as it went; the byte that cut it
    // starts the next one.
    p += taken;
    if (taken < length || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      units[count++] = 0xFFFD;
    } else if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      units[count++] = (unsigned short)(0xD800 + (codePoint >> 10));
      units[count++] = (unsigned short)(0xDC00 + (codePoint & 0x3FF));
    } else {
      units[count++] = (unsigned short)codePoint;
    }
  }
  return count;
}

// A Java string of the UTF-8 text; NULL when it cannot be made.
static jstring newJavaString(JNIEnv* env, const char* text) {
  size_t length = strlen(text);
  jchar* units = (jchar*)malloc((length > 0 ? length : 1) * sizeof(jchar));
  if (units == NULL) {
    return NULL;
  }
  int count = utf8ToUtf16(text, units);
  jstring result = env->NewString(units, count);
  free(units);
  return result;
}

// The String[] for main: NULL when it cannot be made, with the pending
// exception cleared.
static jobjectArray newMainArguments(JNIEnv* env, int argCount, const char* const* args) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = stringClass != NULL ? env->NewObjectArray(argCount, stringClass, NULL) : NULL;
  for (int i = 0; array != NULL && i < argCount; i++) {
    logMessage("[JNILauncher] Set argument %d to %s\n", i, args[i]);
    jstring text = newJavaString(env, args[i]);
    if (text == NULL) {
      array = NULL;
      break;
    }
    env->SetObjectArrayElement(array, i, text);
    // A local reference per argument would outgrow the frame's room.
    env->DeleteLocalRef(text);
    if (env->ExceptionCheck()) {
      array = NULL;
    }
  }
  if (array == NULL) {
    env->ExceptionClear();
  }
  return array;
}

// Whether the class of that name (with '/' between its packages) can be
// loaded, asked as java's own launcher asks: through the system class
// loader, without initialising the class, so that none of its code runs.
// False, with the exception cleared, when it is not there or cannot be
// loaded.
static bool classIsThere(JNIEnv* env, const char* className) {
  static char binaryName[CLASS_NAME_SIZE];
  strcpy(binaryName, className);
  for (char* c = binaryName; *c != '\0'; c++) {
    if (*c == '/') {
      *c = '.';
    }
  }
  jobject loaded = NULL;
  jclass loaderClass = env->FindClass("java/lang/ClassLoader");
  jclass classClass = loaderClass != NULL ? env->FindClass("java/lang/Class") : NULL;
  jmethodID systemLoader =
      classClass != NULL
          ? env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;")
          : NULL;
  jmethodID forName =
      systemLoader != NULL
          ? env->GetStaticMethodID(classClass, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;")
          : NULL;
  jobject loader = forName != NULL ? env->CallStaticObjectMethod(loaderClass, systemLoader) : NULL;
  jstring name = loader != NULL && !env->ExceptionCheck() ? newJavaString(env, binaryName) : NULL;
  if (name != NULL && !env->ExceptionCheck()) {
    loaded = env->CallStaticObjectMethod(classClass, forName, name, JNI_FALSE, loader);
  }
  if (loaded == NULL || env->ExceptionCheck()) {
    env->ExceptionClear();
    return false;
  }
  return true;
}

// Shuts the runtime down once the application's code has run; that waits
// until the calling thread is the last of its threads that are not daemons.
static void destroyRuntime(JavaVM* vm) {
  logMessage("[JNILauncher] Destroying runtime.\n");
  vm->DestroyJavaVM();
  logMessage("[JNILauncher] Done!\n");
}

char* cloneString(const char* text) {
  size_t size = strlen(text) + 1;
  char* copy = (char*)malloc(size);
  if (copy != NULL) {
    memcpy(copy, text, size);
  }
  return copy;
}

// For a.jar and b.jar the text is -Djava.class.path=a.jar:b.jar, and used goes from 0 to 18 and
// 23, then to 24 and 29. The zeroed block is already an empty string when no entry is added.
char* getClassPathFor(int count, const char* const* entries) {
  char* classPath = (char*)calloc(CLASS_PATH_SIZE, 1);
  if (classPath == NULL) {
    return NULL;
  }
  size_t used = 0;
  for (int i = 0; i < count; i++) {
    // used stays 0 until an entry fits, so the prefix goes before the first entry kept, even when
    // earlier ones were left out.
    const char* separator = used == 0 ? CLASS_PATH_PREFIX : ":";
    size_t sepLength = strlen(separator);
    size_t entryLength = strlen(entries[i]);
    // The >= keeps a byte for the NUL. A left-out entry leaves used alone, so a shorter one after
    // it may still fit.
    if (used + sepLength + entryLength >= CLASS_PATH_SIZE) {
      logMessage("[JNILaunch] [WARNING] Class path too long, leaving out %s\n", entries[i]);
      continue;
    }
    memcpy(classPath + used, separator, sepLength);
    used += sepLength;
    // Copies the entry's NUL too, so the text is complete after each round; the next separator
    // overwrites it.
    memcpy(classPath + used, entries[i], entryLength + 1);
    used += entryLength;
  }
  return classPath;
}

void* loadJVMLibrary(const char* jreFolder) {
  char path[LIBRARY_PATH_SIZE];
  // Room for the longest of the three layouts.
  if (strlen(jreFolder) + strlen("/Contents/Home/jre/lib/server/") + strlen(JVM_LIBRARY_NAME) >= sizeof path) {
    logMessage("[JNILaunch] [ERROR] Could not load dynamic library!\n");
    return NULL;
  }
  // The order matters when a folder holds several layouts: the first library that opens wins. A
  // file that exists but cannot be loaded counts as a miss, and the next layout is tried.
  for (int layout = 0; layout < 3; layout++) {
    if (layout == 0) {
      setPath(path, jreFolder, "lib", "server", JVM_LIBRARY_NAME);
    } else if (layout == 1) {
      setPath(path, jreFolder, "Contents", "Home", "lib", "server");
      pathcat(path, JVM_LIBRARY_NAME);
    } else {
      setPath(path, jreFolder, "Contents", "Home", "jre", "lib");
      pathcat(path, "server");
      pathcat(path, JVM_LIBRARY_NAME);
    }
    void* handle = dlopen(path, RTLD_LAZY);
    if (handle != NULL) {
      logMessage("[JNILaunch] Identified JRE path as %s\n", path);
      return handle;
    }
  }
  logMessage("[JNILaunch] [ERROR] Could not load dynamic library!\n");
  return NULL;
}

// FindClass wants the name in a 1000-byte buffer; a longer one cannot be
// a class that this launch could find.
static bool fitsClassName(const char* mainClass) {
  if (strlen(mainClass) >= CLASS_NAME_SIZE) {
    logMessage("[JNILauncher] Main class name is longer than %d characters!\n", CLASS_NAME_SIZE - 1);
    return false;
  }
  return true;
}

// JNI_CreateJavaVM of the JRE's libjvm; NULL, with the reason logged, when
// the library does not load or lacks it.
static CreateJavaVMFunction findCreateJavaVM(const char* jreFolder) {
  void* library = loadJVMLibrary(jreFolder);
  if (library == NULL) {
    logMessage("[JNILaunch] [ERROR] Unable to load JRE library!\n");
    return NULL;
  }
  CreateJavaVMFunction createJavaVM = (CreateJavaVMFunction)dlsym(library, "JNI_CreateJavaVM");
  if (createJavaVM == NULL) {
    logMessage("[JNILaunch] [ERROR] The JRE library has no JNI_CreateJavaVM!\n");
  }
  return createJavaVM;
}

static void logLaunchCall(int jvmOptionCount, const char* const* jvmOptions, int classPathCount,
                          const char* const* classPath, int argCount, const char* const* args) {
  logMessage("[JNILaunch] ------- JNI Launch call -------\n");
  for (int i = 0; i < jvmOptionCount; i++) {
    logMessage("[JNILaunch] JVM Argument %d = %s\n", i, jvmOptions[i]);
  }
  for (int i = 0; i < classPathCount; i++) {
    logMessage("[JNILaunch] CP Argument %d = %s\n", i, classPath[i]);
  }
  for (int i = 0; i < argCount; i++) {
    logMessage("[JNILaunch] App Argument %d = %s\n", i, args[i]);
  }
}

// Fills options with the class path option (when there is a class path)
// and the JVM options, at most MAX_JVM_OPTIONS in all; returns their number.
static int makeJvmOptions(JavaVMOption* options, int jvmOptionCount, const char* const* jvmOptions,
                          int classPathCount, const char* const* classPath) {
  int optionCount = 0;
  char* classPathOption = getClassPathFor(classPathCount, classPath);
  if (classPathOption != NULL && classPathOption[0] != '\0') {
    options[optionCount++].optionString = classPathOption;
  }
  for (int i = 0; i < jvmOptionCount; i++) {
    if (optionCount == MAX_JVM_OPTIONS) {
      logMessage("[JNILaunch] [WARNING] More than %d JVM options, leaving out %s\n", MAX_JVM_OPTIONS, jvmOptions[i]);
      continue;
    }
    options[optionCount++].optionString = cloneString(jvmOptions[i]);
  }
  return optionCount;
}

// Creates the virtual machine with those options on the calling thread.
static bool createRuntime(CreateJavaVMFunction createJavaVM, JavaVMOption* options, int optionCount,
                          JavaVM** vm, JNIEnv** env) {
  JavaVMInitArgs vmArgs;
  vmArgs.version = 0x10004;
  vmArgs.nOptions = optionCount;
  vmArgs.options = options;
  vmArgs.ignoreUnrecognized = JNI_TRUE;
  for (int i = 0; i < optionCount; i++) {
    logMessage("[JNILaunch] JNI Option %d=%s\n", i, options[i].optionString);
  }
  if (createJavaVM(vm, (void**)env, &vmArgs) != 0) {
    logMessage("[JNILauncher] Create Java VM Failed!\n");
    return false;
  }
  return true;
}

// The class name with '/' between its packages, as FindClass takes it.
static const char* internalClassName(const char* mainClass) {
  static char className[CLASS_NAME_SIZE];
  strcpy(className, mainClass);
  for (char* c = className; *c != '\0'; c++) {
    if (*c == '.') {
      *c = '/';
    }
  }
  return className;
}

// FindClass initialises the class: its static initialiser is the first of
// the application's code to run. One that fails has run some of it, so
// the launch is not tried again elsewhere: it ends as java's does. NULL
// then, with the exception described.
static jclass initialiseMainClass(JNIEnv* env, const char* className) {
  jclass clazz = env->FindClass(className);
  if (clazz == NULL) {
    logMessage("[JNILauncher] Initialising clazz %s failed!\n", className);
    mainThrew = true;
    env->ExceptionDescribe();
  }
  return clazz;
}

static jmethodID findMainMethod(JNIEnv* env, jclass clazz, const char* className) {
  logMessage("[JNILauncher] Searching for main method %s\n", className);
  jmethodID mainMethod = env->GetStaticMethodID(clazz, "main", "([Ljava/lang/String;)V");
  if (mainMethod == NULL) {
    // Nothing of the application has run: clear the NoSuchMethodError and
    // let the caller fall back, as for a class that is not found.
    env->ExceptionClear();
    logMessage("[JNILauncher] Searching for main method failed!\n");
  }
  return mainMethod;
}

// Calls main, with the log file closed first. An exception that main ends
// with is described.
static void runMain(JNIEnv* env, jclass clazz, jmethodID mainMethod, jobjectArray mainArgs) {
  logMessage("[JNILauncher] About to execute static void method.\n");
  closeLoggedFile();
  env->CallStaticVoidMethod(clazz, mainMethod, mainArgs);

  logMessage("[JNILauncher] Run complete.\n");
  if (env->ExceptionOccurred() != NULL) {
    mainThrew = true;
    env->ExceptionDescribe();
  }
}

int launchJavaJNI(const char* mainClass, const char* jreFolder, int jvmOptionCount, const char* const* jvmOptions,
                  int classPathCount, const char* const* classPath, int argCount, const char* const* args) {
  logMessage("[JNILaunch] [pid=%d] [mainThread=%d]\n", (int)getpid(), isMainThread() ? 1 : 0);
  if (!fitsClassName(mainClass)) {
    return 1;
  }
  CreateJavaVMFunction createJavaVM = findCreateJavaVM(jreFolder);
  if (createJavaVM == NULL) {
    return 1;
  }
  logLaunchCall(jvmOptionCount, jvmOptions, classPathCount, classPath, argCount, args);

  static JavaVMOption options[MAX_JVM_OPTIONS];
  int optionCount = makeJvmOptions(options, jvmOptionCount, jvmOptions, classPathCount, classPath);
  JavaVM* vm = NULL;
  JNIEnv* env = NULL;
  if (!createRuntime(createJavaVM, options, optionCount, &vm, &env)) {
    return 1;
  }

  const char* className = internalClassName(mainClass);
  logMessage("[JNILauncher] Searching for clazz %s\n", className);
  if (!classIsThere(env, className)) {
    logMessage("[JNILauncher] Searching for clazz failed!\n");
    return 1;
  }
  jclass clazz = initialiseMainClass(env, className);
  if (clazz == NULL) {
    destroyRuntime(vm);
    return 0;
  }
  jmethodID mainMethod = findMainMethod(env, clazz, className);
  if (mainMethod == NULL) {
    return 1;
  }
  jobjectArray mainArgs = newMainArguments(env, argCount, args);
  if (mainArgs == NULL) {
    logMessage("[JNILauncher] Making the arguments for main failed!\n");
    return 1;
  }

  runMain(env, clazz, mainMethod, mainArgs);
  destroyRuntime(vm);
  return 0;
}
