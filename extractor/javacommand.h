// The java command of one launch, described once: the launch file, the
// JRE and the LSO file fill it phase by phase; the spawn builds its launch
// vector from it and the in-process launch its three lists, so both see
// the same entries. The record borrows every text it holds.
#pragma once

#include <stddef.h>

// Launch vector slots: the last one always stays NULL.
enum { LAUNCH_SLOTS = 500 };
// The class path text of a launch.
enum { CLASSPATH_SIZE = 50000 };
// The in-process launch's lists: slots of the JVM options, class path
// entries and application arguments; bytes of one class path entry's block.
enum { IN_PROCESS_SLOTS = 1000, IN_PROCESS_ENTRY_SIZE = 1000 };

struct ClassPathEntry {
  char* path;      // the app folder path joined with the launch file's entry
  bool inProcess;  // false: left out of the in-process launch
};

struct JavaCommand {
  const char* program;
  // JVM options in order: the memory options, then the LSO options. The
  // first optionsBeforeClassPath of them come before "-cp" in the vector.
  char* jvmOptions[LAUNCH_SLOTS];
  int jvmOptionCount;
  int optionsBeforeClassPath;
  ClassPathEntry* classPath;
  int classPathCount;
  int classPathCapacity;
  size_t classPathLength;     // of the class path text the entries make
  int inProcessEntryCount;    // entries the in-process launch takes
  const char* mainClass;      // NULL: the launch vector ends in its place
  char* propertiesFile;       // the launch properties file
  // The extra arguments of the launch file, then the wrapper's own.
  char* appArgs[LAUNCH_SLOTS];
  int appArgCount;
};

// The in-process launch's three lists, read from a command.
struct InProcessLists {
  const char* jvmOptions[IN_PROCESS_SLOTS];
  int jvmOptionCount;
  const char* classPath[IN_PROCESS_SLOTS];
  int classPathCount;
  const char* appArgs[IN_PROCESS_SLOTS];  // the launch properties file first
  int appArgCount;
};

// Empties the command (its class path list is released).
void clearJavaCommand(JavaCommand* command);

// True while the launch vector has a slot for one more element before its
// closing NULL slot; the main class and launch properties file slots count
// as taken from the start.
bool hasVectorRoom(const JavaCommand* command);

// Appends a JVM option; the caller has checked hasVectorRoom.
void addJvmOption(JavaCommand* command, char* option);

// Appends an application argument when the vector has room; otherwise
// logs that `what` is not passed on. True when it was appended.
bool addAppArg(JavaCommand* command, char* text, const char* what);

// Appends a class path entry's path of `length` characters. The caller has
// checked that the class path text has room for it.
void addClassPathEntry(JavaCommand* command, char* path, size_t length, bool inProcess);

// Whether the in-process launch takes one more entry whose path is
// `length` characters long: its block and its list have room.
bool fitsInProcessLaunch(const JavaCommand* command, size_t length);

// Writes the class path text (the entries joined with ':') into text
// (CLASSPATH_SIZE bytes) and returns it.
char* joinClassPath(const JavaCommand* command, char* text);

// Fills vector (LAUNCH_SLOTS slots): the program, the options before the
// class path, "-cp", classPathText, the other JVM options, the main class,
// the launch properties file, the application arguments and NULL.
void buildLaunchVector(const JavaCommand* command, char* classPathText, char** vector);

// Fills the in-process launch's lists: the JVM options, the entries it
// takes, and the launch properties file followed by the application
// arguments.
void buildInProcessLists(const JavaCommand* command, InProcessLists* lists);
