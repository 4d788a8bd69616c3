// The wrapper's entry and the runner.cfg launcher.
//
// runner.cfg holds lines "name:argument"; CR and LF each end a line and a
// last line without either is not taken. The lines named after the program
// (its file name without a final ".exe") give the command: the program,
// then its arguments. An argument "[other]" is replaced by the arguments of
// the entry "other", and %VARIABLE% by the variable's value.
#include "extractor/runner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "extractor/extractor.h"

int argc = 0;
char** argv = NULL;
int returnCode = 0;

// The configuration file, relative to the working folder.
static const char* cfg_file = "runner.cfg";
// 1 when the first argument is "-DEBUG": switches on the trace lines.
static int DEBUG = 0;

static const char* prepareOnlyWord = "SKPREPARE_FOR_LAUNCH_ONLY";

void* run(void* unused) {
  (void)unused;
  if (argc < 1 || argv == NULL || argv[0] == NULL) {
    fprintf(stderr, "No program path in the argument vector\n");
    returnCode = 1;
    return NULL;
  }
  bool prepareOnly = strcmp(argv[argc - 1], prepareOnlyWord) == 0;
  puts("Extracting wrapper tail...");
  fflush(stdout);
  extractWrapperTail(argv[0], argc - 1, argv + 1, argc, argv, prepareOnly);
  // The start-up flow ends the process; the script runner is never reached
  // from here.
  runScriptRunner();
  return NULL;
}

void chopPath(char* text) {
  const char* last = NULL;
  for (const char* p = text; *p; p++)
    if (*p == '/' || *p == '\\') last = p;
  if (last) memmove(text, last + 1, strlen(last + 1) + 1);
}

void chopExe(char* text) {
  size_t length = strlen(text);
  if (length >= 4 && strcmp(text + length - 4, ".exe") == 0) text[length - 4] = 0;
}

bool addArgs(char** list, int* count, int capacity, const char* text) {
  if (*count >= capacity) return false;
  char* block = (char*)calloc(RUNNER_ARG_SIZE, 1);
  if (!block) return false;
  memcpy(block, text, strnlen(text, RUNNER_ARG_SIZE - 1));
  list[*count] = block;
  (*count)++;
  return true;
}

int readEntry(FILE* file, const char* entryName, char** list, int* count, int capacity) {
  int result = -1;
  bool overflow = false;
  char name[RUNNER_ARG_SIZE];
  char argument[RUNNER_ARG_SIZE];
  memset(name, 0, sizeof name);
  memset(argument, 0, sizeof argument);
  bool colonSeen = false;
  int nameLength = 0, argumentLength = 0;
  bool nameWarned = false, argumentWarned = false;

  int c;
  while ((c = fgetc(file)) != EOF) {
    if (c == '\r' || c == '\n') {
      chopExe(name);
      if (DEBUG) printf("%s[%s]\n", name, argument);
      if (strcmp(name, entryName) == 0) {
        result = 0;
        if (!addArgs(list, count, capacity, argument)) overflow = true;
      }
      memset(name, 0, sizeof name);
      memset(argument, 0, sizeof argument);
      colonSeen = false;
      nameLength = argumentLength = 0;
      nameWarned = argumentWarned = false;
    } else if (c == ':' && !colonSeen) {
      colonSeen = true;
    } else if (colonSeen) {
      if (argumentLength < RUNNER_ARG_SIZE - 1) {
        argument[argumentLength++] = (char)c;
      } else if (!argumentWarned) {
        argumentWarned = true;
        if (DEBUG)
          printf("Config entry command too large %s[%s]\n", name, argument);
        else
          puts("Config entry command too large");
      }
    } else {
      if (nameLength < RUNNER_ARG_SIZE - 1) {
        name[nameLength++] = (char)c;
      } else if (!nameWarned) {
        nameWarned = true;
        if (DEBUG)
          printf("Config entry name too large %s\n", name);
        else
          puts("Config entry name too large");
      }
    }
  }
  if (overflow) return RUNNER_TOO_MANY;
  return result;
}

static void freeArgs(char** list, int count) {
  for (int i = 0; i < count; i++) {
    free(list[i]);
    list[i] = NULL;
  }
}

int replaceImportStrings(char** list, int* count) {
  for (int index = 0; index < *count; index++) {
    char* request = list[index];
    if (request[0] != '[') continue;
    const char* close = strchr(request + 1, ']');
    if (!close) {
      printf("Import request without ']' left as it is: %s\n", request);
      continue;
    }
    char importName[RUNNER_ARG_SIZE];
    size_t nameLength = (size_t)(close - (request + 1));
    memcpy(importName, request + 1, nameLength);
    importName[nameLength] = 0;
    if (DEBUG) printf("Found import request for %s\n", importName);

    FILE* file = fopen(cfg_file, "rb");
    if (!file) {
      printf("could not find config file for import: %s\n", cfg_file);
      continue;
    }
    char* imported[RUNNER_IMPORT_SLOTS];
    memset(imported, 0, sizeof imported);
    int n = 0;
    int found = readEntry(file, importName, imported, &n, RUNNER_IMPORT_SLOTS);
    fclose(file);
    if (found == RUNNER_TOO_MANY) {
      printf("Import entry %s has more than %d arguments\n", importName, RUNNER_IMPORT_SLOTS);
      freeArgs(imported, n);
      return -1;
    }
    if (found != 0) {
      puts("could not find import entry");
      continue;
    }
    if (*count - 1 + n > RUNNER_COMMAND_SLOTS - 1) {
      printf("Command has more than %d arguments after importing %s\n", RUNNER_COMMAND_SLOTS - 1,
             importName);
      freeArgs(imported, n);
      return -1;
    }
    if (DEBUG) {
      printf("found import entry OK (%d args)\n", n);
      for (int i = 0; i < n; i++) printf("IMPARG:%s\n", imported[i]);
    }
    // Take the request out ...
    for (int j = index; j < *count - 1; j++) {
      if (DEBUG) printf("< Moving %s to %s\n", list[j + 1], list[j]);
      list[j] = list[j + 1];
    }
    (*count)--;
    list[*count] = NULL;
    free(request);
    // ... and open a gap of n slots in its place for the imported arguments.
    for (int j = *count - 1; j >= index; j--) {
      if (DEBUG) printf("> Moving %s to %s\n", list[j], list[j + n] ? list[j + n] : "");
      list[j + n] = list[j];
    }
    for (int i = 0; i < n; i++) list[index + i] = imported[i];
    *count += n;
    // The next index is the one after the request's place: the first
    // imported argument is not examined again, the others are.
  }
  return 0;
}

int replaceEnvStrings(char** list, int count) {
  for (int k = 0; k < count; k++) {
    char* arg = list[k];
    long open = -1;  // index of the '%' that opened the current token
    size_t i = 0;
    while (arg[i]) {
      if (arg[i] != '%') {
        i++;
        continue;
      }
      if (open < 0) {
        open = (long)i;
        i++;
        continue;
      }
      size_t start = (size_t)open;
      open = -1;
      char name[RUNNER_ARG_SIZE];
      size_t nameLength = i - start - 1;
      memcpy(name, arg + start + 1, nameLength);
      name[nameLength] = 0;
      const char* value = getenv(name);
      if (DEBUG) printf("ENV:%s->%s\n", name, value ? value : "(null)");
      if (!value) {
        i++;  // the token stays; the scan goes on after its closing '%'
        continue;
      }
      size_t valueLength = strlen(value);
      size_t rest = strlen(arg + i + 1);
      if (start + valueLength + rest > RUNNER_ARG_SIZE - 1) {
        printf("Argument longer than %d characters after replacing %%%s%%: %s\n",
               RUNNER_ARG_SIZE - 1, name, arg);
        return -1;
      }
      memmove(arg + start + valueLength, arg + i + 1, rest + 1);
      memcpy(arg + start, value, valueLength);
      // Go on right after the value: it is not scanned for tokens itself,
      // and nothing after the token is skipped.
      i = start + valueLength;
    }
  }
  return 0;
}

void test() {
  FILE* file = fopen("myfile.txt", "w");
  if (!file) return;
  fputs("fopen example", file);
  fclose(file);
}

// Script mode: writes the command into a shell script and ends the
// process with 0 (1 when the script cannot be created).
static void writeScript(const char* scriptPath, const char* entryName, char** commands,
                        int count) {
  FILE* script = fopen(scriptPath, "wb");
  if (!script) {
    printf("could not create script file: %s\n", scriptPath);
    exit(1);
  }
  fprintf(script, "#/bin/sh\n");
  fprintf(script, "# %s\n", entryName);
  for (int i = 0; i < count; i++) fprintf(script, "%s ", commands[i]);
  fprintf(script, " &\n");
  fclose(script);
  exit(0);
}

// Run mode: replaces the process with the command (its first element
// quoted when it holds a blank); ends the process with 0 when that fails.
static void runCommand(char** commands, int count) {
  if (DEBUG) {
    for (int i = 0; i < count; i++) printf("CMD:[%s]\n", commands[i]);
    puts("done printing commands");
  }
  char* program = strdup(commands[0]);
  if (!program) {
    puts("command run failed");
    exit(0);
  }
  if (strchr(program, ' ')) {
    if (DEBUG) printf("wrapping %s\n", program);
    size_t length = strlen(program);
    char* quoted = (char*)malloc(length + 3);
    if (!quoted) {
      puts("command run failed");
      exit(0);
    }
    quoted[0] = '"';
    memcpy(quoted + 1, program, length);
    quoted[length + 1] = '"';
    quoted[length + 2] = 0;
    commands[0] = quoted;
    if (DEBUG) printf("wrapped %s\n", quoted);
  }
  // What is still buffered would be lost with the process image.
  fflush(stdout);
  execvp(program, commands);
  puts("command run failed");
  exit(0);
}

void runScriptRunner() {
  if (argc < 1 || argv == NULL || argv[0] == NULL) {
    fprintf(stderr, "No program path in the argument vector\n");
    returnCode = -1;
    return;
  }
  int count = 0;
  char** commands = (char**)calloc(RUNNER_COMMAND_SLOTS, sizeof(char*));
  if (!commands) {
    returnCode = -1;
    return;
  }
  bool scriptMode = false;
  const char* scriptPath = NULL;

  if (argc > 1) {
    if (strcmp(argv[1], "-GENERATESCRIPT") == 0) {
      if (argc > 2) {
        puts("Generating Bash script");
        scriptMode = true;
        scriptPath = argv[2];
      } else {
        puts("You must specify a script name");
        exit(1);
      }
    } else if (strcmp(argv[1], "-DEBUG") == 0) {
      DEBUG = 1;
    }
  }

  FILE* file = fopen(cfg_file, "rb");
  if (!file) {
    printf("could not find config file: %s\n", cfg_file);
    returnCode = -1;
    return;
  }

  char* entryName = argv[0];
  chopPath(entryName);
  chopExe(entryName);
  if (DEBUG) printf("name: %s\n", entryName);

  int found = readEntry(file, entryName, commands, &count, RUNNER_COMMAND_SLOTS - 1);
  fclose(file);
  if (found == RUNNER_TOO_MANY) {
    printf("Config entry %s has more than %d arguments\n", entryName, RUNNER_COMMAND_SLOTS - 1);
    returnCode = -1;
    return;
  }
  if (found != 0) {
    puts("could not find config entry");
    returnCode = -1;
    return;
  }

  if (replaceImportStrings(commands, &count) != 0 || replaceEnvStrings(commands, count) != 0) {
    returnCode = -1;
    return;
  }

  if (!scriptMode) {
    if (count + (argc - 1) > RUNNER_COMMAND_SLOTS - 1) {
      printf("Command has more than %d arguments\n", RUNNER_COMMAND_SLOTS - 1);
      returnCode = -1;
      return;
    }
    for (int i = 1; i < argc; i++) commands[count++] = argv[i];
  }
  commands[count] = NULL;

  if (scriptMode) {
    writeScript(scriptPath, entryName, commands, count);
  }
  runCommand(commands, count);
}
