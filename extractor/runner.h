// The wrapper's entry (`run`) and the script runner driven by runner.cfg.
#pragma once

#include <stdio.h>

// The argument count and vector as main received them.
extern int argc;
extern char** argv;
// What main returns once run returns; only the script runner sets it.
extern int returnCode;

// The body of the wrapper; a thread entry on platforms that need one.
void* run(void* unused);
// The part of run after the start-up flow: the runner.cfg launcher.
// Looks up the entry named after argv[0] in ./runner.cfg and either
// replaces the process with that command or, after "-GENERATESCRIPT path",
// writes it into a shell script. Returns (returnCode -1) when the file,
// the entry or room for the command is missing.
void runScriptRunner();

// ---- pieces of the script runner -----------------------------------------

// Size of every name, argument and line-field buffer: 1023 characters.
enum { RUNNER_ARG_SIZE = 1024 };
// Slots of the command list (the last argument is followed by a NULL slot)
// and of the list an import is read into.
enum { RUNNER_COMMAND_SLOTS = 500, RUNNER_IMPORT_SLOTS = 100 };
// readEntry's result when the entry has more lines than the list has slots.
enum { RUNNER_TOO_MANY = -2 };

// Keeps only what follows the last '/' or '\', in place.
void chopPath(char* text);
// Cuts one final ".exe", in place.
void chopExe(char* text);
// Adds a new zero-filled RUNNER_ARG_SIZE block holding a copy of text (cut
// at 1023 characters) at list[*count]; false when all capacity slots are used.
bool addArgs(char** list, int* count, int capacity, const char* text);
// Reads file from its position to the end and adds the argument of every
// line named entryName. 0 when a line matched, -1 when none did,
// RUNNER_TOO_MANY when the lines do not fit in capacity slots.
int readEntry(FILE* file, const char* entryName, char** list, int* count, int capacity);
// Splices in the entry named by each "[name]" argument (from a fresh read
// of runner.cfg). 0, or -1 when the command would pass its slots.
int replaceImportStrings(char** list, int* count);
// Replaces each %NAME% of each argument by the variable's value when it is
// set. 0, or -1 when an argument would pass 1023 characters.
int replaceEnvStrings(char** list, int count);
// Writes "fopen example" into ./myfile.txt.
void test();
