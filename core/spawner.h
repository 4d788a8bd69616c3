// Child processes and shell commands.
#pragma once

// 500 argument slots; slot 0 is the program, the first NULL slot ends the list.
typedef char** Spawner;

enum { SPAWNER_SLOTS = 500 };

Spawner createSpawner();
void setSpawnerExe(Spawner spawner, const char* exe);
void addSpawnerArg(Spawner spawner, const char* arg);
// Exit code of the child, 0 when it was ended by a signal, -1 when it
// could not be started. The child alone enters the working folder.
int runSpawnerAndWait(Spawner spawner);
int runSpawnerAndWait(Spawner spawner, const char* workingFolder);
// 0 when started, -1 otherwise; the child is not waited for.
int runSpawnerAndContinue(Spawner spawner);
int runSpawnerAndContinue(Spawner spawner, const char* workingFolder);
void deleteSpawner(Spawner spawner);
// Ends the child that runSpawnerAndWait is waiting for, if any (SIGTERM,
// then SIGKILL after 5 seconds), and waits until it has ended. From then on
// no child is started: the process is ending. Safe from any thread.
void endRunningChildren();
char** getEnvP();

// New 5000-byte path of the JRE's bin/java or bin/unpack200, made mode 0777;
// NULL when the JRE folder's path leaves no room for it.
char* getJavaExecutable(const char* jreFolder);
char* getUnpack200Executable(const char* jreFolder);
// The first entry of PATH holding an executable regular file of that name,
// as "which" finds it, joined with the name, in a new 10,000-byte text;
// relative and empty entries are passed over. An empty text when there is
// none, NULL when out of memory. No shell and no other program is run.
char* findOnPath(const char* program);
// Standard output of a shell command (its first 9,999 characters),
// trailing blanks and line ends cut; NULL when it cannot be started.
char* runCommandGetOutput(const char* command);
void callVerPatchOn(const char* tool, const char* program, const char* text);
