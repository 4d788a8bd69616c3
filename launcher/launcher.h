// launcher-mac's logic: the java-style command line, the ten Tail fields of
// its own executable, the JRE lookup in the master folder and the launch
// thread's entry. No Cocoa here: main.mm adds the application object, the
// menu and the event loop.
#pragma once

#include <stddef.h>

enum {
  LAUNCHER_LIST_SLOTS = 1000,  // JVM options and application arguments, each
  JRE_NAME_SIZE = 100,         // the JRE name: at most 99 characters
  LAUNCHER_PATH_SIZE = 5000,   // master folder, JRE folder, bundle path
  JVM_LAUNCH_OPTIONS = 100,    // what the JVM launch takes, the class path option included
  CLASS_PATH_OPTION_SIZE = 50000  // the JVM launch's class path option text, the NUL included
};

// The launch thread's least stack (that of the main thread on macOS) and
// its most (the largest -Xss that the JVM takes).
enum { LAUNCH_THREAD_MIN_STACK = 8 << 20, LAUNCH_THREAD_MAX_STACK = 1 << 30 };

// The command line, written by parseArguments on the main thread before the
// launch thread starts. The texts are the words of argv themselves.
extern char* clazz;  // NULL when the command line names no main class
extern char* jvmArguments[LAUNCHER_LIST_SLOTS];
extern int jvmArgumentsCount;
extern char** classPathArray;  // entries of the last -cp / -classpath, or NULL
extern int classPathArrayCount;
extern char* appArguments[LAUNCHER_LIST_SLOTS];
extern int appArgumentsCount;

// The Tail marker (128 bytes), made by prepareLaunch.
extern char* marker;
// master folder + newest JRE folder name (5000-byte block).
extern char* jreFolder;

// The ten Tail fields, filled by extractTail (each a readString block).
extern char* app_name;
extern char* app_version;
extern char* jre_version;
extern char* fh_version;
extern char* min_splash;
extern char* derPublicKeyHex;
extern char* can_override_splash;
extern char* install_type;
extern char* silent_parameter;
extern char* update_url;

// Fills the globals above from the words argv[1..argc-1]: JVM options up to
// the first word without a leading '-' (the main class), application
// arguments after it, "-cp"/"-classpath" and its value anywhere. Ends the
// process with 1 when a list would exceed its 1000 slots or a class-path
// option has no value behind it.
void parseArguments(int argc, char** argv);

// New array of the non-empty pieces of text between the separators, last
// piece first, with their number in *count. An empty text or one without a
// separator gives one slot holding text itself; otherwise the pieces lie in
// a heap copy of text.
char** split(char* text, char separator, int* count);

// Logs "[Launcher] label = value", cutting values of 100 characters or more
// to their first 99 and "...".
void printTruncated(const char* label, const char* value);

// Reads the ten Tail fields of the file at programPath. Ends the process
// with 1 when the file cannot be opened or holds no Tail marker.
void extractTail(const char* programPath);

// New 100-byte block with the JRE name: the text of
// masterFolder/SKApps/JreNameOverride, or "Mac64JRE" without that file or
// when it holds "-". Ends the process with 1 when the text is longer than
// 99 characters.
char* getJREName(const char* masterFolder);

// Everything of the start before the application object: the marker, the
// command line, the tail, the master folder, the JRE name, jreFolder and
// the loading of its bundle. The Tail section comes from the program's own
// file, whatever argv[0] names. Ends the process with 1 when that file is
// not found, when no JRE folder of the JRE name is installed (and in the
// cases of the functions above).
void prepareLaunch(int argc, char** argv);
// prepareLaunch with the Tail section read from programFile.
void prepareLaunchFrom(const char* programFile, int argc, char** argv);

// The bytes that the size text of an -Xss option (what follows "-Xss")
// stands for: digits with an optional k, m or g in either case. False for
// any other text or a size beyond 64 bits.
bool parseStackSize(const char* text, unsigned long long* bytes);

// The launch thread's stack size: the largest -Xss of the JVM options, at
// least LAUNCH_THREAD_MIN_STACK and at most LAUNCH_THREAD_MAX_STACK,
// rounded up to a multiple of pageSize. -Xss does not reach the thread that
// creates the JVM, and main runs on this one, so it gets the stack that
// java gives the thread of main.
size_t launchThreadStackSize(size_t pageSize);

// The launch thread's entry (argument unused). Never returns: ends the
// process with 1 when no main class was given, the JVM options and the
// class path option are more than the JVM launch takes or the class path
// option is longer than its text, else with the result of the in-process
// JVM launch; 1 as well when main ended with an uncaught exception.
void* run(void* unused);
