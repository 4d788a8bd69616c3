// File and folder operations used while installing components. The
// modes come from core/installmode.h; chmod is the system's program, run
// through the spawner.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <sys/types.h>

// The system's own programs, always run by these paths, never looked up on
// PATH.
#define SYSTEM_CHMOD "/bin/chmod"
#define SYSTEM_CP "/bin/cp"

// Creates a new file for writing with newFileMode(); NULL when the path is
// taken (also by a symbolic link) or cannot be created.
FILE* createNewFile(const char* path);

// One folder level, made with installMode(): 0 when the folder exists
// afterwards, -1 otherwise.
int makeDir(const char* path);
// Runs the system's chmod program with an argument vector (no shell).
int chmod777(const char* path);
void chmodR755(const char* path);
// chmod with installMode(): 777 or 755.
int chmodInstalled(const char* path);
// For an install in the user's home: takes group and other write away from
// a folder that an earlier install left writable to them, with chmod and
// the mode that results. Nothing for an install for all users.
void removeOthersWrite(const char* path);
bool doesFileExist(const char* path);
// True when the file system that holds path has less than
// FULL_FILE_SYSTEM_SLACK bytes or no inode left for this user: a program
// that failed there most likely ran out of space.
enum { FULL_FILE_SYSTEM_SLACK = 64 * 1024 };
bool isFileSystemFull(const char* path);
// Empties a folder tree, leaving the folder itself. 1 when it cannot be
// opened. Symbolic links are removed, never followed.
int deleteFolder(const char* path);
// Every copy is written under a temporary name in the destination's folder
// (destination + ".skcopy-<pid>-<n>", n from 1 to COPY_TEMP_NAME_LIMIT, the
// first that is free), created for the owner alone, brought to disk and
// then renamed over the destination: an existing file is replaced, never
// rewritten in place, so a program that has it open or mapped keeps its
// old contents. A replaced file keeps its mode; a new one gets the
// source's, less group and other write outside an install for all users.
// A name taken by anything, a link included, is never opened.
enum { COPY_TEMP_NAME_LIMIT = 16 };
void copyFile(const char* source, const char* destination);
// The same copy, given `mode` before it takes its name, so that no one ever
// finds the destination half written or not yet executable. 0 on success.
int copyFileWithMode(const char* source, const char* destination, mode_t mode);
// Copies a folder tree into an existing folder; 0 on success. A symbolic
// link is copied as a link. A file that cannot be read or written whole
// (a full disk) fails the copy like one that cannot be opened.
int copyFolder(const char* source, const char* destination);
// Brings every file and folder of a tree to disk (fsync of each, links not
// followed). 0 when all of them were synced.
int syncTree(const char* path);
// Brings the folder that holds `path` to disk (its entries: a rename).
void syncParentFolder(const char* path);
bool doesDirExist(const char* path);

// ---- writing beside ----
// A file is never rewritten in place: its new contents are written into a
// sibling temp (a new file in the same folder), brought to disk and renamed
// over it, and then the folder is brought to disk, so that the name holds
// either the old file or the whole new one, and a program that has the old
// one open or mapped keeps it.

// Writes into name (size bytes) the sibling temp name of destination for
// the n-th try (n from 1).
typedef void (*SiblingNamer)(char* name, size_t size, const char* destination, int n, void* arg);
// The room a namer has behind destination's length.
enum { SIBLING_NAME_ROOM = 64 };
// Creates the sibling temp of destination: exclusive and never through a
// link (a name that anything holds is passed over), with `mode`, under the
// first free one of the names namer gives for 1 to tries. With held it is
// made under the shared lock of its folder and held by this run until it
// is closed (a copy temp, which sweeps look for). The stream, with the
// name in *temp (a new block); NULL with errno set when none can be made.
FILE* createSiblingTemp(const char* destination, SiblingNamer namer, void* namerArg, int tries, mode_t mode,
                        bool held, char** temp);
// The whole sibling temp into place: flushed, given *mode (when mode is
// not NULL), brought to disk, closed, renamed over destination, and the
// folder brought to disk. 0, or the error number of the first step that
// failed; the temp is then removed. Closes out and frees temp either way.
int placeSiblingTemp(FILE* out, char* temp, const char* destination, const mode_t* mode);
// A sibling temp that does not take the name: closed and removed; frees temp.
void dropSiblingTemp(FILE* out, char* temp);

// New 5000-byte path of the JRE's bin/java or bin/unpack200, made mode 0777;
// NULL when the JRE folder's path leaves no room for it.
char* getJavaExecutable(const char* jreFolder);
char* getUnpack200Executable(const char* jreFolder);

// ---- temp entries and their owners ----
// Every temp folder and copy temp is held by the run that made it: a
// shared flock on it, taken as it is made and kept until the process ends
// (a pid alone could be a later process's); a run that has ended holds
// nothing. A sweep tests an entry by trying an exclusive lock. Entries are
// made, and tested by a sweep, under a flock of the folder that holds them
// (shared to make, exclusive to sweep), so a sweep never meets one that is
// made but not held yet; shared holds let a run make entries inside the
// folders it holds.

// A new folder with installMode(), held by this process for as long as it
// lives. 0, or -1 with errno set when it cannot be made (EEXIST included).
int makeHeldFolder(const char* path);
// The exclusive sweep lock of a folder: a descriptor for unlockFolder, or
// -1 when the folder cannot be opened.
int lockFolderForSweep(const char* folder);
void unlockFolder(int fd);
// With the sweep lock of its folder: true when the temp folder or copy temp
// at path is held by a run that still lives.
bool isHeldByLiveRun(const char* path);
// True while a process of that id runs (or one that this user may not
// signal): a pid alone may be a later process's, so this only ever keeps
// an entry longer.
bool isProcessRunning(long pid);
// Removes the copy temps (".skcopy-") of a folder whose run has ended,
// under the folder's sweep lock: held by no one, and the process their name
// gives not running (one that takes no lock, an older wrapper, may still
// write them). The number removed.
int removeDeadCopyTemps(const char* folder);
uint32_t fnvHash(const unsigned char* bytes, int length);
