// File and folder operations used while installing components.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <sys/types.h>

// The system's own programs, always run by these paths, never looked up on
// PATH.
#define SYSTEM_CHMOD "/bin/chmod"
#define SYSTEM_CP "/bin/cp"

// Who may write what an install makes. An install for all users (in /opt)
// is shared by every user's updater, so its folders and programs are open
// to all (777); an install in the user's home gives group and others no
// write (755). locateSharedDirectory sets it; until then it is the shared
// form.
void setInstallForAllUsers(bool allUsers);
// 0777 or 0755, by the setting above: the mode of the install's folders and
// of the programs it writes (the LZMA tool, java, the splash image).
mode_t installMode();

// The mode a new file keeps from its creation (the log file, the launch
// properties file): 0666 less the umask for an install for all users, else
// 0644, which gives group and others no write whatever the umask.
mode_t newFileMode();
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
// Gives a folder its final name. When the name is already taken by a
// folder (the same component, installed whole by another run), `from` is
// removed and nothing else is tried. Otherwise its files and folders are
// brought to disk first, and the folder that receives the name after the
// rename; a failed rename is retried 10 times 300 ms apart, then the tree
// is copied into `to` and, when the copy is whole, `from` is removed.
// 0 when `to` holds the component afterwards (and `from` is gone); -1 when
// it does not: `from` could not be brought to disk, or neither the rename
// nor the copy put it in place (a full disk, a file under the name). `from`
// is then left as it was, for the caller to remove.
int doRename(const char* from, const char* to);
// Brings every file and folder of a tree to disk (fsync of each, links not
// followed). 0 when all of them were synced.
int syncTree(const char* path);
// Brings the folder that holds `path` to disk (its entries: a rename).
void syncParentFolder(const char* path);
bool doesDirExist(const char* path);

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
