// File and folder operations used while installing components.
#include "core/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/installmode.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/spawner.h"

// Size of the entry path buffers of deleteFolder and copyFolder.
enum { ENTRY_PATH_SIZE = 5000 };
// Size of the one block buffer that every copy goes through.
enum { COPY_BUF_SIZE = 50000 };

static char copyBuf[COPY_BUF_SIZE];

// ---- modes -------------------------------------------------------------

FILE* createNewFile(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode());
  if (fd < 0) {
    return NULL;
  }
  FILE* stream = fdopen(fd, "wb");
  if (stream == NULL) {
    int error = errno;
    close(fd);
    unlink(path);
    errno = error;
  }
  return stream;
}

// ---- chmod --------------------------------------------------------------

// Runs the system's chmod with an argument vector and waits for it. The
// path is one argument after "--", so no shell re-parses it and a path that
// begins with '-' is never taken for an option. The program is named by its
// absolute path: PATH may hold "." or an empty entry, and a chmod planted
// in the working folder must never run. 0 when chmod exited with 0; a
// chmod ended by a signal has failed.
static int runChmod(const char* mode, bool recursive, const char* path) {
  if (recursive) {
    logMessage("[ChMod] Executing chmod -R %s \"%s\"\n", mode, path);
  } else {
    logMessage("[ChMod] Executing chmod %s \"%s\"\n", mode, path);
  }
#ifdef WRAPPER_FUZZ_CHMOD_IN_PROCESS
  // The fuzz build sets the mode itself (links inside a tree are left
  // alone, as chmod -R leaves them), so that its targets run at the
  // parsers' speed. The normal builds run the program.
  static mode_t fuzzMode;
  static int fuzzFailed;
  fuzzMode = (mode_t)strtol(mode, NULL, 8);
  fuzzFailed = chmod(path, fuzzMode) != 0;
  if (recursive && !fuzzFailed)
    nftw(path, [](const char* p, const struct stat*, int kind, struct FTW* at) {
          if (at->level > 0 && kind != FTW_SL && chmod(p, fuzzMode) != 0) fuzzFailed = 1;
          return 0;
        }, 16, FTW_PHYS);
  return fuzzFailed;
#endif
  const char* argv[6];
  int n = 0;
  argv[n++] = SYSTEM_CHMOD;
  if (recursive) {
    argv[n++] = "-R";
  }
  argv[n++] = mode;
  argv[n++] = "--";
  argv[n++] = path;
  argv[n] = NULL;
  return spawnAndWait((char* const*)argv, NULL, NULL);
}

// chmod follows a symbolic link named on its command line, so a link
// planted in a folder that others can write would hand its target the new
// mode: such a path is refused.
static bool isSymbolicLink(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  logMessage("[ChMod] Refusing to change the mode of \"%s\": it is a symbolic link\n", path);
  return true;
}

// chmod with the mode as octal digits.
static int runChmodMode(mode_t mode, const char* path) {
  char text[8];
  snprintf(text, sizeof text, "%o", (unsigned)(mode & 07777));
  return runChmod(text, false, path);
}

int chmod777(const char* path) { return isSymbolicLink(path) ? -1 : runChmod("777", false, path); }

void chmodR755(const char* path) {
  if (!isSymbolicLink(path)) runChmod("755", true, path);
}

int chmodInstalled(const char* path) {
  return isSymbolicLink(path) ? -1 : runChmodMode(installMode(), path);
}

void removeOthersWrite(const char* path) {
  struct stat st;
  if (isInstallForAllUsers() || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return;
  }
  if ((st.st_mode & 022) != 0) {
    runChmodMode(st.st_mode & 07755, path);
  }
}

// ---- folders ------------------------------------------------------------

static bool opensAsFolder(const char* path) {
  DIR* dir = opendir(path);
  if (dir == NULL) {
    return false;
  }
  closedir(dir);
  return true;
}

int makeDir(const char* path) {
  if (opensAsFolder(path)) {
    return 0;
  }
  int result = mkdir(path, installMode()) == 0 ? 0 : -1;
  int error = errno;
  chmodInstalled(path);
  if (result != 0) {
    errno = error;  // the reason mkdir gave, for the caller's message
  }
  return result;
}

bool doesFileExist(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    return false;
  }
  fclose(file);
  logMessage("File exists: %s\n", path);
  return true;
}

bool isFileSystemFull(const char* path) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) {
    return false;
  }
  // A writer that met the end of the space leaves at most a part of a block.
  unsigned long long available = (unsigned long long)info.f_bavail * info.f_frsize;
  // Nor can a file be made where no inode is left (a file system that
  // keeps no count reports 0 inodes in all).
  bool noInodeLeft = info.f_files != 0 && info.f_favail == 0;
  return available < FULL_FILE_SYSTEM_SLACK || noInodeLeft;
}

// The names that both tree walks pass over: "." and ".." and every other
// name of at most two characters that begins with a dot.
static bool isSkippedEntry(const char* name) { return name[0] == '.' && strlen(name) <= 2; }

// folder + "/" + name into a buffer of ENTRY_PATH_SIZE; false when it
// does not fit.
static bool buildEntryPath(char* out, const char* folder, const char* name) {
  size_t a = strlen(folder);
  size_t b = strlen(name);
  if (a + 1 + b >= ENTRY_PATH_SIZE) {
    return false;
  }
  memcpy(out, folder, a);
  out[a] = '/';
  memcpy(out + a + 1, name, b + 1);
  return true;
}

// A real folder, not a symbolic link to one: the walks never follow links.
static bool isFolderEntry(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static bool isLinkEntry(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int deleteFolder(const char* path) {
  DIR* dir = opendir(path);
  if (dir == NULL) {
    logMessage("[DeleteFolder] Deleting from '%s' is NULL\n", path);
    return 1;
  }
  // On the heap: one buffer per level of a deep tree would not fit the stack.
  char* entryPath = (char*)malloc(ENTRY_PATH_SIZE);
  if (entryPath == NULL) {
    closedir(dir);
    return 1;
  }
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (isSkippedEntry(entry->d_name)) {
      continue;
    }
    if (!buildEntryPath(entryPath, path, entry->d_name)) {
      logMessage("[DeleteFolder] Skipping %s in %s: the path is too long\n", entry->d_name, path);
      continue;
    }
    if (isFolderEntry(entryPath)) {
      logMessage("Deleting DIR %s\n", entryPath);
      if (deleteFolder(entryPath) == 0) {
        remove(entryPath);
      } else {
        logMessage("Failed to delete %s\n", entryPath);
      }
    } else {
      // Files and symbolic links; a link is removed, never followed.
      logMessage("Deleting FILE %s\n", entryPath);
      if (remove(entryPath) != 0) {
        logMessage("Failed to delete file %s\n", entryPath);
      }
    }
  }
  free(entryPath);
  closedir(dir);
  return 0;
}

// destination + ".skcopy-" + process id + "-" + n, the names of a copy's
// temp.
static void nameCopyTemp(char* name, size_t size, const char* destination, int n, void* unused) {
  (void)unused;
  snprintf(name, size, "%s.skcopy-%ld-%d", destination, (long)getpid(), n);
}

// flock, taken again when a signal cuts the wait short.
static int lockDescriptor(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// The folder that holds path, opened and locked (LOCK_SH to make an entry
// there, LOCK_EX to sweep it); -1 when it cannot be opened. Closing the
// descriptor lets the lock go.
static int lockFolder(const char* folder, int operation) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    lockDescriptor(fd, operation);
  }
  return fd;
}

static int lockParentFolder(const char* path, int operation) {
  char* folder = allocParentFolder(path);
  if (folder == NULL) {
    return -1;
  }
  int fd = lockFolder(folder, operation);
  free(folder);
  return fd;
}

int lockFolderForSweep(const char* folder) { return lockFolder(folder, LOCK_EX); }

void unlockFolder(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

int makeHeldFolder(const char* path) {
  int parent = lockParentFolder(path, LOCK_SH);
  int result = -1;
  if (mkdir(path, installMode()) == 0) {
    result = 0;
    // Kept open, and so held, until the process ends. On a file system
    // without flock the folder is held by its name's process id alone.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
      close(fd);
    }
  }
  int error = errno;
  unlockFolder(parent);
  if (result == 0) {
    chmodInstalled(path);
  }
  errno = error;
  return result;
}

bool isHeldByLiveRun(const char* path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // What cannot be tested is left alone.
    return errno != ENOENT;
  }
  // Any failure but a free lock leaves the entry as it is.
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

bool isProcessRunning(long pid) {
  return pid > 0 && (kill((pid_t)pid, 0) == 0 || errno == EPERM);
}

// A copy temp that no lock holds may still be one of a program that takes
// no lock (an older wrapper): while the process its name gives runs, it
// stays.
static bool isCopyTempOfRunningProcess(const char* name) {
  const char* tail = strstr(name, ".skcopy-");
  long pid = 0;
  return tail != NULL && sscanf(tail, ".skcopy-%ld-", &pid) == 1 && isProcessRunning(pid);
}

int removeDeadCopyTemps(const char* folder) {
  int lock = lockFolderForSweep(folder);
  if (lock < 0) {
    return 0;
  }
  DIR* dir = opendir(folder);
  char* entryPath = (char*)malloc(ENTRY_PATH_SIZE);
  int removed = 0;
  struct dirent* entry;
  while (dir != NULL && entryPath != NULL && (entry = readdir(dir)) != NULL) {
    struct stat info;
    if (strstr(entry->d_name, ".skcopy-") == NULL || !buildEntryPath(entryPath, folder, entry->d_name) ||
        lstat(entryPath, &info) != 0 || !S_ISREG(info.st_mode) || isHeldByLiveRun(entryPath) ||
        isCopyTempOfRunningProcess(entry->d_name)) {
      continue;
    }
    logMessage("[Extractor] Removing %s, left by a run that has ended\n", entryPath);
    if (unlink(entryPath) == 0) {
      removed++;
    }
  }
  if (dir != NULL) {
    closedir(dir);
  }
  free(entryPath);
  unlockFolder(lock);
  return removed;
}

// Makes an entry beside destination with make() (which fails with EEXIST
// when the name is taken): the first free one of the names namer gives for
// 1 to tries. A name that anything holds, a link planted there included,
// is passed over and never opened. With held it is made under the shared
// lock of its folder, so a sweep never finds it before it is held. The new
// name, or NULL with errno set.
static char* makeSibling(const char* destination, SiblingNamer namer, void* namerArg, int tries, bool held,
                         int (*make)(const char* name, void* arg), void* arg) {
  int parent = held ? lockParentFolder(destination, LOCK_SH) : -1;
  char* made = NULL;
  size_t size = strlen(destination) + SIBLING_NAME_ROOM;
  for (int n = 1; n <= tries; n++) {
    char* name = (char*)malloc(size);
    if (name == NULL) {
      break;
    }
    namer(name, size, destination, n, namerArg);
    if (make(name, arg) == 0) {
      made = name;
      break;
    }
    int error = errno;
    free(name);
    if (error != EEXIST) {
      break;
    }
  }
  int error = errno;
  unlockFolder(parent);
  errno = error;
  return made;
}

// How createSiblingTemp makes its file.
struct SiblingFile {
  mode_t mode;
  bool held;
  int fd;
};

// A new file, never through a link, held until it is closed when asked.
static int createSiblingFile(const char* name, void* request) {
  SiblingFile* file = (SiblingFile*)request;
  file->fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file->mode);
  if (file->fd < 0) {
    return -1;
  }
  // Without flock on its file system it is held by its name's process id.
  if (file->held) {
    flock(file->fd, LOCK_SH | LOCK_NB);
  }
  return 0;
}

// fsync, where the file system has it: a file system that cannot sync
// (EINVAL) holds nothing that a sync would keep.
static bool syncDescriptor(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; }

FILE* createSiblingTemp(const char* destination, SiblingNamer namer, void* namerArg, int tries, mode_t mode,
                        bool held, char** temp) {
  SiblingFile file = {mode, held, -1};
  char* name = makeSibling(destination, namer, namerArg, tries, held, createSiblingFile, &file);
  if (name == NULL) {
    return NULL;
  }
  FILE* stream = fdopen(file.fd, "wb");
  if (stream == NULL) {
    int error = errno;
    close(file.fd);
    unlink(name);
    free(name);
    errno = error;
    return NULL;
  }
  *temp = name;
  return stream;
}

int placeSiblingTemp(FILE* out, char* temp, const char* destination, const mode_t* mode) {
  int error = 0;
  if (fflush(out) != 0) {
    error = errno;
  }
  if (error == 0 && mode != NULL && fchmod(fileno(out), *mode) != 0) {
    error = errno;
  }
  // On disk before it takes the name; a full disk may show only here.
  if (error == 0 && !syncDescriptor(fileno(out))) {
    error = errno;
  }
  if (fclose(out) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  if (error == 0 && rename(temp, destination) != 0) {
    error = errno;
  }
  if (error == 0) {
    syncParentFolder(destination);  // the new name on disk too
  } else {
    unlink(temp);
  }
  free(temp);
  return error;
}

void dropSiblingTemp(FILE* out, char* temp) {
  fclose(out);
  unlink(temp);
  free(temp);
}

// Steps shared by copyFile and copyFolder; `tag` starts the failure lines.
// The data go into a copy temp beside the destination (createSiblingTemp:
// for the owner alone, held), which then is renamed over it, so an
// existing destination is never truncated or rewritten. The copy gets
// `mode` when given, else the mode of the file it replaces, else the
// source's (without group and other write outside an install for all
// users). 0 on success, 1 when either file cannot be opened or the copy
// could not be read, written, brought to disk or put in place whole (a full
// disk, say): a cut-short copy is a failure, never a success, and leaves
// nothing behind.
static int copyFileContents(const char* source, const char* destination, const char* tag,
                            const mode_t* mode) {
  FILE* in = fopen(source, "rb");
  if (in == NULL) {
    logMessage("%s *************************** Unable to open source file for copy %s\n", tag, source);
    return 1;
  }
  struct stat old;
  bool exists = lstat(destination, &old) == 0;
  mode_t finalMode;
  struct stat sourceInfo;
  if (mode != NULL) {
    finalMode = *mode;
  } else if (exists && S_ISREG(old.st_mode)) {
    finalMode = old.st_mode & 07777;
  } else {
    finalMode = fstat(fileno(in), &sourceInfo) == 0 ? sourceInfo.st_mode & 0777 : 0644;
    if (!isInstallForAllUsers()) {
      finalMode &= ~(mode_t)022;
    }
  }
  // A folder in the destination's place cannot be opened as the file.
  char* temp = NULL;
  FILE* out = exists && S_ISDIR(old.st_mode)
                  ? NULL
                  : createSiblingTemp(destination, nameCopyTemp, NULL, COPY_TEMP_NAME_LIMIT, 0600, true, &temp);
  if (out == NULL) {
    int error = exists && S_ISDIR(old.st_mode) ? EISDIR : errno;
    logMessage("%s *************************** Unable to open destination file for copy %s: %s\n", tag, destination,
               strerror(error));
    fclose(in);
    return 1;
  }
  size_t got;
  bool written = true;
  do {
    got = fread(copyBuf, 1, COPY_BUF_SIZE, in);
    if (got > 0 && fwrite(copyBuf, 1, got, out) != got) {
      written = false;
      break;
    }
  } while (got == COPY_BUF_SIZE);
  bool read = ferror(in) == 0;
  fclose(in);
  if (!read) {
    dropSiblingTemp(out, temp);
    logMessage("%s *************************** Unable to read source file for copy %s\n", tag, source);
    return 1;
  }
  if (!written) {
    dropSiblingTemp(out, temp);
  }
  if (!written || placeSiblingTemp(out, temp, destination, &finalMode) != 0) {
    logMessage("%s *************************** Unable to write destination file for copy %s\n", tag, destination);
    return 1;
  }
  return 0;
}

void copyFile(const char* source, const char* destination) {
  logMessage("[Extractor] Copying FILE %s\n", destination);
  copyFileContents(source, destination, "[Extractor]", NULL);
}

int copyFileWithMode(const char* source, const char* destination, mode_t mode) {
  logMessage("[Extractor] Copying FILE %s\n", destination);
  return copyFileContents(source, destination, "[Extractor]", &mode);
}

static int makeLinkTo(const char* name, void* target) { return symlink((const char*)target, name); }

// Makes a link at destination with the same target as the link at source.
// The link is made under a temporary name and renamed into place, so an
// entry already at destination that is not a folder gives way at once.
static int copyLink(const char* source, const char* destination) {
  char* target = (char*)malloc(ENTRY_PATH_SIZE);
  if (target == NULL) {
    return 1;
  }
  ssize_t length = readlink(source, target, ENTRY_PATH_SIZE - 1);
  if (length < 0 || length >= ENTRY_PATH_SIZE - 1) {
    // Unreadable, or a target that may have been cut short.
    free(target);
    return 1;
  }
  target[length] = '\0';
  int result = 1;
  struct stat st;
  if (!(lstat(destination, &st) == 0 && S_ISDIR(st.st_mode))) {
    char* temp = makeSibling(destination, nameCopyTemp, NULL, COPY_TEMP_NAME_LIMIT, true, makeLinkTo, target);
    if (temp != NULL) {
      result = rename(temp, destination) == 0 ? 0 : 1;
      if (result != 0) {
        unlink(temp);
      }
    }
    free(temp);
  }
  free(target);
  return result;
}

int copyFolder(const char* source, const char* destination) {
  DIR* dir = opendir(source);
  if (dir == NULL) {
    logMessage("[CopyFolder] SourceDir from '%s' is NULL\n", source);
    return 1;
  }
  char* sourcePath = (char*)malloc(ENTRY_PATH_SIZE);
  char* destinationPath = (char*)malloc(ENTRY_PATH_SIZE);
  int result = 0;
  if (sourcePath == NULL || destinationPath == NULL) {
    result = 1;
  }
  struct dirent* entry;
  while (result == 0 && (entry = readdir(dir)) != NULL) {
    if (isSkippedEntry(entry->d_name)) {
      continue;
    }
    if (!buildEntryPath(sourcePath, source, entry->d_name) ||
        !buildEntryPath(destinationPath, destination, entry->d_name)) {
      // An entry that cannot be named cannot be copied: the copy is
      // incomplete, and says so.
      logMessage("[CopyFolder] *************************** Failed to copy %s from %s to %s (path too long)\n",
                 entry->d_name, source, destination);
      result = 1;
      break;
    }
    if (isFolderEntry(sourcePath)) {
      logMessage("[CopyFolder] Copying DIR %s\n", destinationPath);
      int made = makeDir(destinationPath);
      if (made != 0) {
        logMessage("[CopyFolder] *************************** Failed to copy %s to %s (could not create target folder: %s)\n",
                   sourcePath, destinationPath, strerror(errno));
        result = made;
        break;
      }
      int copied = copyFolder(sourcePath, destinationPath);
      if (copied != 0) {
        logMessage("[CopyFolder] *************************** Failed to copy %s to %s\n", sourcePath, destinationPath);
        result = copied;
        break;
      }
    } else if (isLinkEntry(sourcePath)) {
      // The link itself is copied; what it points at is not.
      logMessage("[CopyFolder] Copying LINK %s\n", destinationPath);
      if (copyLink(sourcePath, destinationPath) != 0) {
        logMessage("[CopyFolder] *************************** Failed to copy %s to %s\n", sourcePath, destinationPath);
        result = 1;
        break;
      }
    } else {
      logMessage("[CopyFolder] Copying FILE %s\n", destinationPath);
      if (copyFileContents(sourcePath, destinationPath, "[CopyFolder]", NULL) != 0) {
        result = 1;
        break;
      }
    }
  }
  free(sourcePath);
  free(destinationPath);
  closedir(dir);
  return result;
}

// ---- bringing to disk ----------------------------------------------------

static int unsyncedEntries;

#ifdef SYNC_FILE_RANGE_WRITE
// First pass of syncTree: the writing back of every file's data starts at
// once, so that the syncs of the second pass mostly find it done.
static int startWriteback(const char* path, const struct stat* info, int kind, struct FTW* at) {
  (void)at;
  if (kind == FTW_F && S_ISREG(info->st_mode)) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      close(fd);
    }
  }
  return 0;
}
#endif

static int syncEntry(const char* path, const struct stat* info, int kind, struct FTW* at) {
  (void)at;
  int fd = -1;
  if (kind == FTW_D) {
    fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else if (kind == FTW_F && S_ISREG(info->st_mode)) {
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } else if (kind == FTW_SL) {
    return 0;  // a link's name is in its folder, which is synced
  } else if (kind != FTW_F) {
    unsyncedEntries++;  // a folder that cannot be read
    return 0;
  } else {
    return 0;
  }
  if (fd < 0 || !syncDescriptor(fd)) {
    unsyncedEntries++;
  }
  if (fd >= 0) {
    close(fd);
  }
  return 0;
}

int syncTree(const char* path) {
  unsyncedEntries = 0;
#ifdef SYNC_FILE_RANGE_WRITE
  nftw(path, startWriteback, 16, FTW_PHYS);
#endif
  if (nftw(path, syncEntry, 16, FTW_PHYS) != 0) {
    return -1;
  }
  return unsyncedEntries == 0 ? 0 : -1;
}

void syncParentFolder(const char* path) {
  char* folder = allocParentFolder(path);
  if (folder == NULL) {
    return;
  }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncDescriptor(fd);
    close(fd);
  }
  free(folder);
}

// ---- a JRE's programs ------------------------------------------------------

// Size of the path blocks handed out for a JRE's programs.
enum { EXECUTABLE_PATH_SIZE = 5000 };

// The JRE folder joined with "bin" and the program, made mode installMode().
static char* getJreProgram(const char* jreFolder, const char* program, bool trace) {
#if WRAPPER_MAC
  // A JRE folder here holds the JRE's home in Contents/Home.
  const size_t homeLength = strlen("/Contents/Home");
#else
  const size_t homeLength = 0;
#endif
  if (strlen(jreFolder) + homeLength + strlen("/bin/") + strlen(program) >= EXECUTABLE_PATH_SIZE) {
    logError("JRE folder path %s is too long!\n", jreFolder);
    return NULL;
  }
  char* path = (char*)malloc(EXECUTABLE_PATH_SIZE);
  if (path == NULL) {
    return NULL;
  }
  strcpy(path, jreFolder);
  if (trace) {
    printf("[Locating UP200] %s\n", path);
  }
#if WRAPPER_MAC
  pathcat(path, "Contents");
  pathcat(path, "Home");
#endif
  pathcat(path, "bin");
  if (trace) {
    printf("[Locating UP200] %s\n", path);
  }
  pathcat(path, program);
  if (chmod(path, installMode()) != 0) {
    logError("Error setting %s to executable!\n", program);
  }
  if (trace) {
    printf("[Locating UP200] Result is %s\n", path);
    fflush(stdout);
  }
  return path;
}

char* getJavaExecutable(const char* jreFolder) { return getJreProgram(jreFolder, "java", false); }

char* getUnpack200Executable(const char* jreFolder) { return getJreProgram(jreFolder, "unpack200", true); }

// ---- unused helpers ------------------------------------------------------

bool doesDirExist(const char* path) {
  logMessage("Checking if %s exists\n", path);
  return true;
}

uint32_t fnvHash(const unsigned char* bytes, int length) {
  uint32_t hash = 2166136261u;
  for (int i = 0; i < length; i++) {
    hash ^= bytes[i];
    hash *= 16777619u;
    logMessage("[%d] %d %d\n", i, (int)(signed char)bytes[i], (int)(int32_t)hash);
  }
  return hash;
}
