#include "extractor/javacommand.h"

#include <stdlib.h>
#include <string.h>

#include "core/log.h"

void clearJavaCommand(JavaCommand* command) {
  free(command->classPath);
  memset(command, 0, sizeof(*command));
}

// The launch vector's elements: the program, the JVM options, "-cp" and
// the class path text, the main class and launch properties file slots,
// the application arguments.
static int vectorLength(const JavaCommand* command) {
  return 1 + command->jvmOptionCount + 2 + 2 + command->appArgCount;
}

bool hasVectorRoom(const JavaCommand* command) {
  return vectorLength(command) < LAUNCH_SLOTS - 1;
}

void addJvmOption(JavaCommand* command, char* option) {
  if (command->jvmOptionCount < LAUNCH_SLOTS) {
    command->jvmOptions[command->jvmOptionCount++] = option;
  }
}

bool addAppArg(JavaCommand* command, char* text, const char* what) {
  if (hasVectorRoom(command)) {
    command->appArgs[command->appArgCount++] = text;
    return true;
  }
  logMessage("[Extractor] Launch vector full (%d slots): %s '%s' not passed on\n", LAUNCH_SLOTS,
             what, text);
  return false;
}

void addClassPathEntry(JavaCommand* command, char* path, size_t length, bool inProcess) {
  if (command->classPathCount == command->classPathCapacity) {
    int capacity = command->classPathCapacity == 0 ? 16 : command->classPathCapacity * 2;
    ClassPathEntry* grown =
        (ClassPathEntry*)realloc(command->classPath, (size_t)capacity * sizeof(ClassPathEntry));
    if (grown == NULL) {
      logError("Out of memory\n");
      exit(1);
    }
    command->classPath = grown;
    command->classPathCapacity = capacity;
  }
  command->classPathLength += (command->classPathCount > 0 ? 1 : 0) + length;
  command->classPath[command->classPathCount].path = path;
  command->classPath[command->classPathCount].inProcess = inProcess;
  command->classPathCount++;
  if (inProcess) {
    command->inProcessEntryCount++;
  }
}

bool fitsInProcessLaunch(const JavaCommand* command, size_t length) {
  return length < IN_PROCESS_ENTRY_SIZE && command->inProcessEntryCount < IN_PROCESS_SLOTS;
}

char* joinClassPath(const JavaCommand* command, char* text) {
  text[0] = '\0';
  for (int i = 0; i < command->classPathCount; i++) {
    if (i > 0) {
      strcat(text, ":");
    }
    strcat(text, command->classPath[i].path);
  }
  return text;
}

void buildLaunchVector(const JavaCommand* command, char* classPathText, char** vector) {
  int next = 0;
  vector[next++] = (char*)command->program;
  for (int i = 0; i < command->optionsBeforeClassPath; i++) {
    vector[next++] = command->jvmOptions[i];
  }
  vector[next++] = (char*)"-cp";
  vector[next++] = classPathText;
  for (int i = command->optionsBeforeClassPath; i < command->jvmOptionCount; i++) {
    vector[next++] = command->jvmOptions[i];
  }
  vector[next++] = (char*)command->mainClass;
  vector[next++] = command->propertiesFile;
  for (int i = 0; i < command->appArgCount; i++) {
    vector[next++] = command->appArgs[i];
  }
  vector[next] = NULL;
}

static void addListEntry(const char** list, int* count, const char* text, const char* what) {
  if (*count < IN_PROCESS_SLOTS) {
    list[(*count)++] = text;
  } else {
    logMessage("[Extractor] The in-process %s list is full; %s not passed on\n", what, text);
  }
}

void buildInProcessLists(const JavaCommand* command, InProcessLists* lists) {
  lists->jvmOptionCount = 0;
  lists->classPathCount = 0;
  lists->appArgCount = 0;
  for (int i = 0; i < command->jvmOptionCount; i++) {
    addListEntry(lists->jvmOptions, &lists->jvmOptionCount, command->jvmOptions[i],
                 "JVM options");
  }
  for (int i = 0; i < command->classPathCount; i++) {
    if (command->classPath[i].inProcess) {
      lists->classPath[lists->classPathCount++] = command->classPath[i].path;
    }
  }
  addListEntry(lists->appArgs, &lists->appArgCount, command->propertiesFile,
               "application arguments");
  for (int i = 0; i < command->appArgCount; i++) {
    addListEntry(lists->appArgs, &lists->appArgCount, command->appArgs[i],
                 "application arguments");
  }
}
