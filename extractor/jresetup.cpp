#include "extractor/jresetup.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/appfolders.h"
#include "core/commit.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/spawner.h"
#include "extractor/launch.h"
#include "extractor/startup.h"
#include "formats/archive.h"
#include "desktop/desktop.h"

#if WRAPPER_MAC
#include "mac/jrebundle.h"  // initOSXJRE
#define COPY_OPTIONS "-LRf"

static const char* systemPluginPath = "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin";

void setSystemPluginPath(const char* path) { systemPluginPath = path; }
#else
#define COPY_OPTIONS "-Lrf"
#endif

// Size of the version buffer in setUpJre. A carried version is cut to 99 characters when it is
// copied there.
enum { VERSION_TEXT_SIZE = 100 };

// False once the JRE archive of this run failed its signature check.
static bool jreAccepted = true;

// Only the start of the text is compared, so a longer address beginning with the placeholder
// counts as invalid too. NULL gives false.
bool isInvalidUpdateURL(const char* url) {
  return url != NULL && strncmp(url, PLACEHOLDER_UPDATE_URL, PLACEHOLDER_UPDATE_URL_LENGTH) == 0;
}

// A best-effort fetch: an unusable URL, a path that is too long or a failed download does not stop
// the run. downloadJre fetches the same file name itself and treats failure as fatal.
void downloadVersionFile(const char* folder, const char* updateURL, const char* jreName) {
  if (isInvalidUpdateURL(updateURL)) {
    logMessage("[Extractor] Invalid Update URL. Skipping...\n");
    return;
  }
  const char* prefix = "Skelvane-";
  const char* suffix = "-version.txt";
  // The fixed parts take 22 characters (separator 1, prefix 9, suffix 12), so folder and JRE name
  // together may have at most PATH_SIZE - 23, which leaves one byte for the NUL.
  if (strlen(folder) + 1 + strlen(prefix) + strlen(jreName) + strlen(suffix) >= PATH_SIZE) {
    logMessage("[Extractor] The version file path is too long. Skipping...\n");
    return;
  }
  char* local = (char*)calloc(PATH_SIZE, 1);
  setPath(local, folder, prefix);
  // Appended with strcat because pathcat would put a '/' inside the file name.
  strcat(local, jreName);
  strcat(local, suffix);
  // The update URL is joined without a separator, so it has to end with any '/' it needs.
  size_t urlSize = strlen(updateURL) + strlen(prefix) + strlen(jreName) + strlen(suffix) + 1;
  char* url = (char*)malloc(urlSize);
  snprintf(url, urlSize, "%s%s%s%s", updateURL, prefix, jreName, suffix);
  downloadFile(url, local);
  free(url);
  free(local);
}

// Replaces the link's path by the path of its target, in place. With path "/usr/bin/java" and
// target "../lib/java", the first 9 characters stay and the result is "/usr/bin/../lib/java"; the
// ".." is left for the system to resolve. When the result and its NUL would not fit, path keeps
// its old text.
bool resolveLinkTarget(char* path, size_t capacity, const char* target) {
  size_t targetLength = strlen(target);
  if (target[0] == '/') {
    if (targetLength >= capacity) {
      return false;
    }
    memmove(path, target, targetLength + 1);
    return true;
  }
  // Relative: it names a file beside the link.
  const char* slash = strrchr(path, '/');
  // The count includes the slash. A path without one names a file in the working folder, so the
  // target replaces it entirely.
  size_t folderLength = slash != NULL ? (size_t)(slash - path) + 1 : 0;
  if (folderLength + targetLength >= capacity) {
    return false;
  }
  memmove(path + folderLength, target, targetLength + 1);
  return true;
}

// Follows links until readlink fails, which it does for a path that is not a link and also for one
// that does not exist. True therefore does not mean that the file is there; findSystemJre tests
// that later. On false, path may already have been moved along some links.
bool followJavaLinks(char* path, size_t capacity, int maxLinks) {
  char* target = (char*)calloc(PATH_SIZE + 1, 1);
  int followed = 0;
  for (;;) {
    // readlink writes no NUL. Clearing one byte more than it may fill ends every target properly,
    // with nothing left of a longer earlier one.
    memset(target, 0, PATH_SIZE + 1);
    ssize_t n = readlink(path, target, PATH_SIZE);
    if (n < 0) {
      break;
    }
    // A completely filled buffer may hold a cut-off target, so it is refused and not followed to a
    // wrong place.
    if (n >= PATH_SIZE) {
      logMessage("[JRESearch] The link %s has too long a target\n", path);
      free(target);
      return false;
    }
    // Tested only when another link was found, so a chain of exactly maxLinks links still
    // succeeds. The limit also ends circles such as a -> b -> a.
    if (followed == maxLinks) {
      logMessage("[JRESearch] More than %d symbolic links from the java on the PATH; giving up at %s\n",
                 maxLinks, path);
      free(target);
      return false;
    }
    logMessage("[JRESearch] Followed link %s -> %s\n", path, target);
    if (!resolveLinkTarget(path, capacity, target)) {
      logMessage("[JRESearch] The link target %s does not fit in %lu bytes\n", target,
                 (unsigned long)capacity);
      free(target);
      return false;
    }
    followed++;
  }
  free(target);
  return true;
}

// Cuts the path in place before its last "bin": "/opt/robin/jre/bin/java" becomes
// "/opt/robin/jre/" and then "/opt/robin/jre". The search is for the letters, not for a whole
// folder name. A path without them stays unchanged, and "/bin/java" ends up empty, which
// findSystemJre turns away.
void trimToJreFolder(char* path) {
  logMessage("[JRESearch] Searching for 'bin' occurrence\n");
  char* last = NULL;
  for (char* found = strstr(path, "bin"); found != NULL; found = strstr(found + 1, "bin")) {
    last = found;
  }
  logMessage("[JRESearch] Done searching for 'bin'\n");
  if (last == NULL) {
    return;
  }
  *last = '\0';
  logMessage("[JRESearch] Trimmed possibleJavaExe is %s\n", path);
  size_t length = strlen(path);
  if (length > 0 && path[length - 1] == '/') {
    path[length - 1] = '\0';
    logMessage("[JRESearch] Removed final slash: possibleJavaExe is %s\n", path);
  }
}

// Reads the first word of the file: "1.8.0_1\r\n" gives "1.8.0_1". The buffer needs
// MAX_JRE_VERSION_LENGTH + 1 bytes and holds a terminated text on both results. An empty file
// gives an empty version and true, so the caller has to test for that.
bool readJreVersion(FILE* file, char* version) {
  size_t length = 0;
  version[0] = '\0';
  logMessage("[JREDownload] Extracting version: ");
  int c;
  while ((c = fgetc(file)) != EOF) {
    logMessage("%c", c);
    // Line ends and blanks are tested before the length, so a version of exactly the maximum
    // length passes when one of them or the end of the file follows.
    if (c == '\r' || c == '\n' || c == ' ') {
      logMessage("\n[JREDownload] Spaces in version file, assuming EOF\n");
      break;
    }
    if (length == MAX_JRE_VERSION_LENGTH) {
      logMessage("\n[JREDownload] Version invalid (too long)\n");
      version[length] = '\0';
      return false;
    }
    version[length++] = (char)c;
  }
  version[length] = '\0';
  logMessage("\n");
  if (strchr(version, '/') != NULL) {
    // The version names a folder of the master folder and a file on the server.
    logMessage("[JREDownload] Version invalid (contains '/')\n");
    return false;
  }
  return true;
}

// New text of the given parts joined without separators.
static char* allocJoined(const char* a, const char* b, const char* c, const char* d = "",
                         const char* e = "") {
  size_t size = strlen(a) + strlen(b) + strlen(c) + strlen(d) + strlen(e) + 1;
  char* text = (char*)malloc(size);
  // Ending the process here lets the callers use the result without a NULL test.
  if (text == NULL) {
    logError("Out of memory\n");
    exit(1);
  }
  snprintf(text, size, "%s%s%s%s%s", a, b, c, d, e);
  return text;
}

// Lets the JRE's own java write its class data sharing archive. The exit code is not looked at,
// because java can start without that archive, only more slowly.
static void regenerateSharedArchive(const char* jreFolder) {
  char* java = getJavaExecutable(jreFolder);
  Spawner spawner = createSpawner();
  setSpawnerExe(spawner, java);
  addSpawnerArg(spawner, "-Xshare:dump");
  runSpawnerAndWait(spawner);
  deleteSpawner(spawner);
}


static void setUpCarriedJre(StartupValues* v, char* jreTemp, char* version) {
  logStartSection("Extracting Offline JRE");
  logMessage("[Extractor] We want to query the JRE version to enable proxy detection.\n");
  downloadVersionFile(v->fhFolder, v->effectiveUpdateUrl, v->jreName);
  makeAppTempFolder(jreTemp, v->masterFolder, v->jreName, v->jreVersion);
  if (makeHeldTempFolder(jreTemp) != 0) {
    logMessage("[Extractor] Unable to create JRE temp folder %s: %s\n", jreTemp, strerror(errno));
  }
  requirePathRoom("JRE folder", strlen(v->masterFolder) + strlen(v->jreName) +
                                    strlen(v->jreVersion) + strlen("/Skelvane---complete"));
  makeAppFolder(v->jreFolder, v->masterFolder, v->jreName, v->jreVersion);
  logMessage("[Extractor] Offline installer - no need to download JRE, will extract\n");
  char* unpack200 = getUnpack200Executable(jreTemp);
  logMessage("[Extractor] UP200 path is %s\n", unpack200);
  logMessage("[Extractor] Extracting JRE archive...\n");
  jreAccepted = extractTailEntry(v, unpack200, jreTemp);
  logMessage("[Extractor] Extracted JRE %s\n", v->jreName);
  logMessage("[Extractor] Regenerating jsa...\n");
  regenerateSharedArchive(jreTemp);
  logEndSection("Extracting Offline JRE");
  snprintf(version, VERSION_TEXT_SIZE, "%s", v->jreVersion);
}

// ---- the copy of a system JRE ----------------------------------------------

// Deeper than any JRE home: a source whose links lead round in a circle
// never ends its walk.
enum { MAX_COPY_DEPTH = 64 };

// Walks source below the two paths' current ends (links followed, as cp -L
// follows them) and compares copy with it: every folder of the source is a
// folder of the copy, every regular file a regular file of the same size.
// A link that leads nowhere holds nothing to copy and is passed over (cp
// reports it and goes on). False, with the reason logged, at the first
// entry that did not arrive whole.
static bool isWholeCopyBelow(char* source, size_t sourceLength, char* copy, size_t copyLength,
                             int depth) {
  if (depth > MAX_COPY_DEPTH) {
    logMessage("[JRESearch] %s is more than %d folders deep\n", source, MAX_COPY_DEPTH);
    return false;
  }
  DIR* folder = opendir(source);
  if (folder == NULL) {
    logMessage("[JRESearch] %s cannot be read: %s\n", source, strerror(errno));
    return false;
  }
  bool whole = true;
  struct dirent* entry;
  while (whole && (entry = readdir(folder)) != NULL) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
      continue;
    }
    size_t nameLength = strlen(name);
    if (sourceLength + 1 + nameLength >= PATH_SIZE || copyLength + 1 + nameLength >= PATH_SIZE) {
      logMessage("[JRESearch] A path below %s is too long\n", source);
      whole = false;
      break;
    }
    source[sourceLength] = '/';
    memcpy(source + sourceLength + 1, name, nameLength + 1);
    copy[copyLength] = '/';
    memcpy(copy + copyLength + 1, name, nameLength + 1);
    struct stat from;
    struct stat to;
    if (stat(source, &from) != 0) {
      struct stat link;
      if (errno == ENOENT && lstat(source, &link) == 0 && S_ISLNK(link.st_mode)) {
        logMessage("[JRESearch] %s is a link that leads nowhere; nothing to copy\n", source);
      } else {
        logMessage("[JRESearch] %s cannot be read: %s\n", source, strerror(errno));
        whole = false;
      }
    } else if (S_ISDIR(from.st_mode)) {
      if (lstat(copy, &to) != 0 || !S_ISDIR(to.st_mode)) {
        logMessage("[JRESearch] The folder %s is missing from the copy\n", copy);
        whole = false;
      } else {
        whole = isWholeCopyBelow(source, sourceLength + 1 + nameLength, copy, copyLength + 1 + nameLength,
                                 depth + 1);
      }
    } else if (S_ISREG(from.st_mode)) {
      if (lstat(copy, &to) != 0 || !S_ISREG(to.st_mode)) {
        logMessage("[JRESearch] The file %s is missing from the copy\n", copy);
        whole = false;
      } else if (to.st_size != from.st_size) {
        logMessage("[JRESearch] The file %s holds %lld of %lld bytes\n", copy, (long long)to.st_size,
                   (long long)from.st_size);
        whole = false;
      }
    }
    source[sourceLength] = '\0';
    copy[copyLength] = '\0';
  }
  closedir(folder);
  return whole;
}

// True when everything the JRE home source holds arrived in copy at its
// full size.
static bool isWholeCopy(const char* source, const char* copy) {
  char* sourcePath = (char*)calloc(PATH_SIZE, 1);
  char* copyPath = (char*)calloc(PATH_SIZE, 1);
  bool whole = false;
  if (sourcePath != NULL && copyPath != NULL) {
    snprintf(sourcePath, PATH_SIZE, "%s", source);
    snprintf(copyPath, PATH_SIZE, "%s", copy);
    whole = isWholeCopyBelow(sourcePath, strlen(sourcePath), copyPath, strlen(copyPath), 0);
  }
  free(sourcePath);
  free(copyPath);
  return whole;
}

// The JRE folder of the java on the PATH: links followed, the path cut at
// its last "bin". NULL when there is none.
static char* findJavaFolderOnPath(StartupValues* v) {
  // Found along PATH as "which" would, without a shell or a "which" that
  // PATH could name.
  char* possibleJavaExe = findOnPath("java");
  if (v->autotest) {
    possibleJavaExe = (char*)calloc(JAVA_CANDIDATE_SIZE, 1);
    strcpy(possibleJavaExe, "/opt/JRE_SKAutoTest/bin/java");
    logMessage("AutoTesting - will fake possible jave exe to '%s'\n", possibleJavaExe);
  } else if (possibleJavaExe == NULL) {
    return NULL;
  }
  logMessage("[JRESearch] 'which java' returned '%s'\n", possibleJavaExe);
  if (!followJavaLinks(possibleJavaExe, JAVA_CANDIDATE_SIZE, MAX_JAVA_LINKS)) {
    return NULL;
  }
  trimToJreFolder(possibleJavaExe);
  logMessage("[JRESearch] Final possibleJavaExe is %s\n", possibleJavaExe);
  if (possibleJavaExe[0] == '\0') {
    // No java on the PATH. An empty folder would make bin/java a path in the
    // working folder, and whatever lies there is nothing the user chose to run.
    logMessage("[JRESearch] No JRE folder found from the PATH; the working folder is not searched\n");
    return NULL;
  }
  return possibleJavaExe;
}

// Sets candidate to the JRE folder found from the PATH (on macOS the system
// plug-in's home when that one lacks a program), java and unpack200 to its
// programs. False when no candidate holds both.
static bool locateCandidateJre(const char* folder, char* candidate, char* java, char* unpack200) {
  setPath(candidate, folder);
  setPath(java, candidate, "bin", "java");
  setPath(unpack200, candidate, "bin", "unpack200");
  logMessage("[JRESearch] Looking at JRE %s\n", java);
  if (!doesFileExist(java) || !doesFileExist(unpack200)) {
#if WRAPPER_MAC
    logMessage("[JRESearch] A JRE does not seem to exist here.\n");
    setPath(candidate, systemPluginPath);
    setPath(java, candidate, "Contents", "Home", "bin", "java");
    setPath(unpack200, candidate, "Contents", "Home", "bin", "unpack200");
    logMessage("[JRESearch] Looking at JRE %s\n", java);
    if (!doesFileExist(java) || !doesFileExist(unpack200)) {
      logMessage("[JRESearch] JRE does not exist or does not have unpack200\n");
      return false;
    }
#else
    logMessage("[JRESearch] JRE does not exist or does not have unpack200\n");
    return false;
#endif
  }
  logMessage("[JRESearch] JRE unpack200 exists %s\n", java);
  return true;
}

// The application's own test of the candidate java, run with the newest
// updater; the run ends when there is no updater.
static bool passesCompatibilityTest(StartupValues* v, const char* java) {
  char* newestFh = newestUpdaterFolder(v);
  if (newestFh == NULL) {
    logMessage("[JRESearch] ****************************** No latest App version even after download!\n");
    exit(1);
  }
  if (!checkAppJreCompatibility(v->masterFolder, v->props, v->userArgc, v->userArgv, newestFh,
                                v->updateUrl, v->dynamicUpdateUrl, java, v->absoluteExePath)) {
    logMessage("[JRESearch] JRE failed compatibility test\n");
    return false;
  }
  return true;
}

// Names and makes the held temp folder the copy goes into. False, with
// jreTemp emptied, when it cannot be made.
static bool makeCopyTarget(StartupValues* v, char* jreTemp) {
  logMessage("[JRESearch] JRE is valid, copying...\n");
  makeAppTempFolder(jreTemp, v->masterFolder, v->jreName, "00000000000");
  // Held from the start; the JRE's entries are copied into it.
  if (makeHeldTempFolder(jreTemp) != 0) {
    logMessage("[JRESearch] Could not make %s: %s\n", jreTemp, strerror(errno));
    jreTemp[0] = '\0';
    return false;
  }
  return true;
}

// Copies the JRE home candidate into jreTemp. False, with the temp folder
// removed, when the copy is not whole.
static bool copyJreHome(StartupValues* v, const char* candidate, const char* jreTemp) {
  char* command = allocJoined("cp " COPY_OPTIONS " \"", candidate, "\" \"", jreTemp, "\"");
  logMessage("[JRESearch] Running %s\n", command);
  char* entries = allocJoined(candidate, "/.", "");
  Spawner copy = createSpawner();
  setSpawnerExe(copy, SYSTEM_CP);
  addSpawnerArg(copy, COPY_OPTIONS);
  addSpawnerArg(copy, "--");
  addSpawnerArg(copy, entries);
  addSpawnerArg(copy, jreTemp);
  int copied = runSpawnerAndWait(copy);
  deleteSpawner(copy);
  // cp's own verdict decides nothing alone: a link in the home that leads
  // nowhere makes it report a failure for a copy that is whole, and a full
  // disk one for a copy that is not. The copy is whole when everything the
  // home holds arrived at its full size, and cp ran to its end.
  if (copied != 0) {
    logMessage("[JRESearch] cp returned %d\n", copied);
  }
  if (copied < 0 || !isWholeCopy(candidate, jreTemp)) {
    logError("[JRESearch] The copy of %s in %s is not whole; removing it\n", candidate, jreTemp);
    if (isFileSystemFull(v->masterFolder)) {
      logMessage("[JRESearch] Copying %s failed: %s\n", candidate, strerror(ENOSPC));
    }
    discardTempFolder(jreTemp);
    return false;
  }
  return true;
}

static void makeProgramsExecutable(const char* jreTemp) {
  char* bin = (char*)calloc(PATH_SIZE, 1);
  setPath(bin, jreTemp, "bin");
  char* command = allocJoined("chmod -R 755 \"", bin, "\"");
  logMessage("[JRESearch] Running %s\n", command);
  Spawner mode = createSpawner();
  setSpawnerExe(mode, SYSTEM_CHMOD);
  addSpawnerArg(mode, "-R");
  addSpawnerArg(mode, "755");
  addSpawnerArg(mode, "--");
  addSpawnerArg(mode, bin);
  runSpawnerAndWait(mode);
  deleteSpawner(mode);
}

// The system way: a java on the PATH that passes the compatibility test is
// copied into jreTemp. Leaves version empty when there is none.
static void findSystemJre(StartupValues* v, char* jreTemp, char* version) {
  char* folder = findJavaFolderOnPath(v);
  if (folder == NULL) {
    return;
  }
  if (strlen(folder) + strlen("/bin/unpack200") >= PATH_SIZE) {
    logMessage("[JRESearch] The candidate JRE path is too long\n");
    return;
  }
  char* candidate = (char*)calloc(PATH_SIZE, 1);
  char* java = (char*)calloc(PATH_SIZE, 1);
  char* unpack200 = (char*)calloc(PATH_SIZE, 1);
  if (!locateCandidateJre(folder, candidate, java, unpack200) || !passesCompatibilityTest(v, java) ||
      !makeCopyTarget(v, jreTemp)) {
    return;
  }
  strcpy(version, "00000000000");
  if (!copyJreHome(v, candidate, jreTemp)) {
    version[0] = '\0';
    return;
  }
  makeProgramsExecutable(jreTemp);
}

// After a failed write of path: says so in the system's words when its file
// system has no space left.
static void reportFullFileSystem(const char* path) {
  char* folder = allocParentFolder(path);
  if (folder != NULL && isFileSystemFull(folder)) {
    logMessage("[JREDownload] Writing %s failed: %s\n", path, strerror(ENOSPC));
  }
  free(folder);
}

// Fetches url to path; a failed download hides the splash and ends the
// run with the failure line.
static void requireDownload(StartupValues* v, char* url, char* path, const char* failure) {
  if (!downloadFile(url, path)) {
    if (showsWindow(v)) {
      hideSplash();
    }
    logError("%s", failure);
    reportFullFileSystem(path);
    exit(1);
  }
  setProgress(-1);
}

// The JRE version the server names, read from its version file into
// version; empty when the file cannot be opened after its download.
static void fetchJreVersion(StartupValues* v, char* version) {
  requirePathRoom("JRE version file", strlen(v->fhFolder) + strlen(v->jreName) +
                                          strlen("/Skelvane--version.txt"));
  char* versionFile = (char*)calloc(PATH_SIZE, 1);
  setPath(versionFile, v->fhFolder, "Skelvane-");
  strcat(versionFile, v->jreName);
  strcat(versionFile, "-version.txt");
  char* versionUrl = allocJoined(v->effectiveUpdateUrl, "Skelvane-", v->jreName, "-version.txt");

  if (showsWindow(v)) {
    showSplash();
  }
  logMessage("[JREDownload] Fetching JRE Version from %s\n", versionUrl);
  requireDownload(v, versionUrl, versionFile, "[JREDownload] Failed to download JRE version file\n");
  logMessage("[JREDownload] JRE version downloaded OK [%s]\n", versionFile);

  FILE* file = fopen(versionFile, "r");
  if (file == NULL) {
    logMessage("[JREDownload] ************************** Unable to open version file! [%d]", errno);
    version[0] = '\0';
  } else {
    bool valid = readJreVersion(file, version);
    fclose(file);
    if (!valid) {
      exit(1);
    }
  }
  logMessage("[JREDownload] JRE Version is %s\n", version);
}

// The archive comes over plain HTTP and its java is run right after:
// without a key nothing can vouch for it, so it is not fetched at all.
static void requireKeyForDownload(StartupValues* v) {
  if (v->key == NULL) {
    logError("[JREDownload] No public key to check a downloaded JRE with; not downloading it\n");
    exit(1);
  }
}

// Downloads the JRE archive of that version into jreTemp; its path.
static char* fetchJreArchive(StartupValues* v, const char* jreTemp, const char* version) {
  char* archive = (char*)calloc(PATH_SIZE, 1);
  setPath(archive, jreTemp, "JREArchive.p2.l2");
  char* archiveUrl =
      allocJoined(v->effectiveUpdateUrl, "Skelvane-", v->jreName, "-", version);
  archiveUrl = allocJoined(archiveUrl, "-archive.p2.l2", "");

  if (showsWindow(v)) {
    showSplash();
  }
  logMessage("[JREDownload] Downloading JRE\n");
  requireDownload(v, archiveUrl, archive, "[JREDownload] Failed to download JRE\n");
  logMessage("[JREDownload] JRE Downloaded OK, will extract\n");
  return archive;
}

// Decompresses the archive with the LZMA tool into jreTemp; the path of
// the result. A failure ends the run.
static char* decompressJreArchive(StartupValues* v, const char* archive, const char* jreTemp) {
  char* decompressed = (char*)calloc(PATH_SIZE, 1);
  setPath(decompressed, jreTemp, "JREArchive.p2");
  Spawner lzma = createSpawner();
  setSpawnerExe(lzma, v->lzmaPath);
  addSpawnerArg(lzma, "d");
  addSpawnerArg(lzma, archive);
  addSpawnerArg(lzma, decompressed);
  logMessage("[JREDownload] Decompressing JRE archive\n");
  int result = runSpawnerAndWait(lzma);
  deleteSpawner(lzma);
  if (result != 0) {
    logError("[JREDownload] Failed to decompress JRE archive\n");
    reportFullFileSystem(decompressed);
    exit(1);
  }
  return decompressed;
}

// Extracts the decompressed archive into jreTemp with the signature check
// and removes the downloaded one; notes whether the check passed.
static void extractJreArchive(StartupValues* v, const char* archive, const char* decompressed,
                              const char* jreTemp) {
  char* unpack200 = getUnpack200Executable(jreTemp);
  logMessage("[JREDownload] Extracting JRE archive to %s\n", jreTemp);
  int rejectedBefore = rejectedArchiveCount();
  extractArchive(unpack200, decompressed, jreTemp, v->key);
  jreAccepted = rejectedArchiveCount() == rejectedBefore;
  remove(archive);
  logMessage("[JREDownload] Done extracting JRE archive\n");
}

static void downloadJre(StartupValues* v, char* jreTemp, char* version) {
  logMessage("[JREDownload] Failed to pick up any existing system JRE, will download\n");
  fetchJreVersion(v, version);
  requireKeyForDownload(v);
  makeAppTempFolder(jreTemp, v->masterFolder, v->jreName, version);
  if (makeHeldTempFolder(jreTemp) != 0) {
    logMessage("[JREDownload] Unable to create JRE temp folder %s: %s\n", jreTemp, strerror(errno));
  }
  char* archive = fetchJreArchive(v, jreTemp, version);
  char* decompressed = decompressJreArchive(v, archive, jreTemp);
  extractJreArchive(v, archive, decompressed, jreTemp);
  logMessage("[JREDownload] Regenerating jsa...\n");
  regenerateSharedArchive(jreTemp);
  logMessage("[JREDownload] Downloaded JRE is now ready.\n");
  if (version[0] == '\0') {
    logError("[JREDownload] Failed to detect or download a JRE (no jre version)\n");
    exit(1);
  }
}

// A JRE folder whose archive failed its check or that lacks its java
// program (a missing tail entry, a failed copy) must not take its app folder
// name: every later run would pick it and never start java. Its temp folder
// is removed, and the run goes on with the newest JRE installed, or ends
// with 1 when there is none.
static bool hasJavaProgram(const char* java) {
  struct stat info;
  return stat(java, &info) == 0 && S_ISREG(info.st_mode);
}

#if WRAPPER_MAC
// The two layouts a JRE arrives in on macOS: the applet plug-in's, the
// home in Contents/Home, or a plain home (bin, lib, ... at its top) as the
// system way copies a JRE found on the PATH.
static bool isPluginLayout(const char* jreTemp) {
  char java[PATH_SIZE];
  setPath(java, jreTemp, "Contents", "Home", "bin", "java");
  return hasJavaProgram(java);
}
#endif

static bool isWholeJre(const char* jreTemp) {
  char java[PATH_SIZE];
  setPath(java, jreTemp, "bin", "java");
  bool hasJava = hasJavaProgram(java);
#if WRAPPER_MAC
  hasJava = hasJava || isPluginLayout(jreTemp);
#endif
  if (!jreAccepted) {
    logError("[Extractor] The JRE archive failed its signature check; %s is not installed\n",
             jreTemp);
  }
  if (!hasJava) {
    logError("[Extractor] The JRE in %s has no java program, so it is not installed\n", jreTemp);
  }
  return jreAccepted && hasJava;
}

static void goOnWithInstalledJre(StartupValues* v, const char* jreTemp) {
  discardTempFolder(jreTemp);
  char* installed = pickAndAllocLatestFromMaster(v->masterFolder, v->jreName);
  if (installed == NULL) {
    logError("[Extractor] No JRE %s is installed to go on with\n", v->jreName);
    exit(1);
  }
  setPath(v->jreFolder, v->masterFolder, installed);
  logMessage("[Extractor] Going on with the installed JRE %s\n", v->jreFolder);
  v->unpack200 = getUnpack200Executable(v->jreFolder);
  logMessage("[Extractor] UP200 path is %s\n", v->unpack200);
}

// A JRE folder that could not take its name: its temp folder goes, and
// the updater of this run does not take its name either.
static void reportUnplacedJre(StartupValues* v, const char* jreTemp) {
  logError("[Extractor] The JRE in %s could not take its name %s, so it is not installed\n", jreTemp,
           v->jreFolder);
  v->commitFailed = true;
}

#if WRAPPER_MAC
// The JRE folder (from homeTemp) and then its bundle (from bundleTemp) take
// their names. False, with both temp folders removed, when either did not:
// a JRE folder in place without its bundle is whole (a launch makes the
// bundle again), but this run does not go on with it.
static bool placeJreAndBundle(StartupValues* v, const char* homeTemp, const char* bundleTemp,
                              const char* bundle) {
  if (!commitTempFolder(homeTemp, v->jreFolder)) {
    reportUnplacedJre(v, homeTemp);
    discardTempFolder(homeTemp);
    discardTempFolder(bundleTemp);
    return false;
  }
  if (!commitTempFolder(bundleTemp, bundle)) {
    logError("[Extractor] The JRE bundle in %s could not take its name %s, so it is not installed\n",
             bundleTemp, bundle);
    v->commitFailed = true;
    discardTempFolder(bundleTemp);
    return false;
  }
  logMessage("[Extractor] Renamed JRE folder to %s\n", bundle);
  return true;
}

// A plain home already is what the JRE folder holds: it takes the JRE
// folder's name as it is, and the bundle, made of links in a temp folder
// of its own, takes its name last, as for the plug-in layout.
static bool placePlainHome(StartupValues* v, char* jreTemp, char* bundle) {
  logMessage("[Extractor] %s holds a plain JRE home; it becomes the JRE folder and its bundle "
             "is made of links\n", jreTemp);
  char* bundleTemp = (char*)calloc(PATH_SIZE, 1);
  makeAppTempFolder(bundleTemp, v->masterFolder, v->jreName, v->jreVersion);
  makeHeldTempFolder(bundleTemp);
  if (!makeOSXBundleLinks(bundleTemp, v->jreFolder)) {
    logError("[Extractor] The JRE bundle in %s could not be made, so it is not installed\n",
             bundleTemp);
    discardTempFolder(bundleTemp);
    free(bundleTemp);
    return false;
  }
  bool placed = placeJreAndBundle(v, jreTemp, bundleTemp, bundle);
  free(bundleTemp);
  return placed;
}

// The JRE folder and its bundle both match the lookup of the JRE name, so
// neither takes its name before it is whole: the bundle is shaped while
// both are temp folders (the home moving into a second one, the links
// already naming the JRE folder's final path), then the JRE folder and
// last the bundle are renamed into place. A run that ends before leaves
// only temp folders, or a whole JRE folder without its bundle, which
// launches all the same. False, with the home's temp folder removed, when
// the home did not arrive whole in it.
static bool placeJreBundle(StartupValues* v, char* jreTemp, char* bundle) {
  if (!isPluginLayout(jreTemp)) {
    return placePlainHome(v, jreTemp, bundle);
  }
  char* homeTemp = (char*)calloc(PATH_SIZE, 1);
  makeAppTempFolder(homeTemp, v->masterFolder, v->jreName, v->jreVersion);
  makeHeldTempFolder(homeTemp);
  initOSXJREStaged(jreTemp, homeTemp, v->jreFolder);
  char java[PATH_SIZE];
  setPath(java, homeTemp, "bin", "java");
  struct stat info;
  if (stat(java, &info) != 0 || !S_ISREG(info.st_mode)) {
    logError("[Extractor] The JRE bundle in %s could not be shaped, so it is not installed\n", jreTemp);
    discardTempFolder(homeTemp);
    free(homeTemp);
    return false;
  }
  bool placed = placeJreAndBundle(v, homeTemp, jreTemp, bundle);
  free(homeTemp);
  return placed;
}
#endif

void setUpJre(StartupValues* v) {
  char* jreTemp = (char*)calloc(PATH_SIZE, 1);
  char version[VERSION_TEXT_SIZE] = "";
  logMessage("[Extractor] Setting up a JRE\n");
  if (v->jreVersion[0] != '\0') {
    setUpCarriedJre(v, jreTemp, version);
  } else {
    logStartSection("Setting up online JRE");
    logMessage("[Extractor] Online installer - no stored JRE, will check for compatible system JRE\n");
    findSystemJre(v, jreTemp, version);
    if (version[0] == '\0') {
      downloadJre(v, jreTemp, version);
    }
    logMessage("[JREDownload] Finalising setup of new JRE %s\n", version);
    requirePathRoom("JRE folder", strlen(v->masterFolder) + strlen(v->jreName) + strlen(version) +
                                      strlen("/Skelvane---complete"));
    makeAppFolder(v->jreFolder, v->masterFolder, v->jreName, version);
    logEndSection("Setting up online JRE");
  }

  if (!isWholeJre(jreTemp)) {
    goOnWithInstalledJre(v, jreTemp);
    return;
  }

#if WRAPPER_MAC
  requirePathRoom("JRE bundle", strlen(v->jreFolder) + strlen(".plugin"));
  char* bundle = (char*)calloc(PATH_SIZE, 1);
  strcpy(bundle, v->jreFolder);
  strcat(bundle, ".plugin");
  if (!placeJreBundle(v, jreTemp, bundle)) {
    goOnWithInstalledJre(v, jreTemp);
    return;
  }
  const char* placed = bundle;
#else
  if (!commitTempFolder(jreTemp, v->jreFolder)) {
    reportUnplacedJre(v, jreTemp);
    goOnWithInstalledJre(v, jreTemp);
    return;
  }
  logMessage("[Extractor] Renamed JRE folder to %s\n", v->jreFolder);
  const char* placed = v->jreFolder;
#endif
  chmodInstalled(placed);
  logMessage("[Extractor] Ensuring JRE bin is writable.\n");
  char* bin = (char*)calloc(PATH_SIZE, 1);
  setPath(bin, placed, "bin");
  chmodInstalled(bin);
  v->unpack200 = getUnpack200Executable(placed);
  logMessage("[Extractor] UP200 path is %s\n", v->unpack200);
}
