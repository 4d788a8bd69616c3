// Child processes and shell commands.
#pragma once

// 500 argument slots; slot 0 is the program, the first NULL slot ends the list.
typedef char** Spawner;

enum { SPAWNER_SLOTS = 500 };

Spawner createSpawner();
void setSpawnerExe(Spawner spawner, const char* exe);
void addSpawnerArg(Spawner spawner, const char* arg);
// spawnAndWait with the Spawner's slots, its steps logged.
int runSpawnerAndWait(Spawner spawner);
int runSpawnerAndWait(Spawner spawner, const char* workingFolder);
// 0 when started, -1 otherwise; the child is not waited for.
int runSpawnerAndContinue(Spawner spawner);
int runSpawnerAndContinue(Spawner spawner, const char* workingFolder);
void deleteSpawner(Spawner spawner);

// Starts argv[0] (a path: PATH is not searched) with argv and the process's
// own environment and waits for it to end. The child alone enters
// workingFolder when it is not NULL. The result is the child's exit code (0
// to 255), or -1 when it could not be started ("Launch Error %d.") or a
// signal ended it, which is logged with the signal's name and is a failure
// like any other. *signalNumber, when given, gets that signal, else 0. In an
// install in the home the child's umask gives group and others no write;
// the wrapper's own umask never changes.
int spawnAndWait(char* const* argv, const char* workingFolder, int* signalNumber);
// "SIGKILL" and the like; the system's description for a signal without a
// short name here.
const char* signalName(int signalNumber);
// Ends the child that spawnAndWait is waiting for, if any (SIGTERM, then
// SIGKILL after 5 seconds), and waits until it has ended. From then on no
// child is started: the process is ending. Safe from any thread.
void endRunningChildren();
char** getEnvP();

// The first entry of PATH holding an executable regular file of that name,
// as "which" finds it, joined with the name, in a new 10,000-byte text;
// relative and empty entries are passed over. An empty text when there is
// none, NULL when out of memory. No shell and no other program is run.
char* findOnPath(const char* program);
// Standard output of a shell command (its first 9,999 characters),
// trailing blanks and line ends cut; NULL when it cannot be started.
char* runCommandGetOutput(const char* command);
void callVerPatchOn(const char* tool, const char* program, const char* text);
