// Shaping a JRE bundle: the home moves out into the JRE folder beside the
// bundle, and the bundle's home and executable become links into it.
#include "mac/jrebundle.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/appfolders.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/spawner.h"
#include "core/text.h"

static const char BUNDLE_SUFFIX[] = ".plugin";
static const char SECTION[] = "OSX JRE initialisation";
enum { TEMP_FOLDER_SIZE = 5000 };

// The description file of a bundle made here: it names the executable,
// which the bundle's name does not.
static const char BUNDLE_INFO[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>CFBundleExecutable</key>\n"
    "\t<string>JavaAppletPlugin</string>\n"
    "\t<key>CFBundlePackageType</key>\n"
    "\t<string>BNDL</string>\n"
    "</dict>\n"
    "</plist>\n";

// Runs script with /bin/sh -c, the paths being the script's $1 and $2, and
// waits for it. The paths never pass through the shell's parser: the
// script uses them quoted, so blanks, quotes and dollar signs in them
// change nothing. The exit status is not looked at (rm of "$1"/.* always
// fails on . and ..): what the steps made is checked afterwards; a shell
// ended by a signal is logged with it.
static void runShellScript(const char* script, const char* first, const char* second) {
  const char* argv[] = {"/bin/sh", "-c", script, "sh", first, second, NULL};
  spawnAndWait((char* const*)argv, NULL, NULL);
}

// New block joining folder and the parts with pathcat.
static char* joinPath(const char* folder, const char* part1, const char* part2 = NULL, const char* part3 = NULL) {
  const char* parts[] = {part1, part2, part3};
  size_t size = strlen(folder) + 1;
  for (const char* part : parts) {
    size += part != NULL ? strlen(part) + 1 : 0;
  }
  char* path = (char*)malloc(size);
  if (path != NULL) {
    setPath(path, folder, part1, part2, part3);
  }
  return path;
}

// The command as the log shows it: "<command> "<path>"<pattern>" and,
// when there is one, " "<second path>"".
static char* commandText(const char* command, const char* path, const char* pattern, const char* second) {
  size_t size = strlen(command) + strlen(path) + strlen(pattern) + (second != NULL ? strlen(second) : 0) + 8;
  char* text = (char*)malloc(size);
  if (text == NULL) {
    return NULL;
  }
  if (second != NULL) {
    snprintf(text, size, "%s \"%s\"%s \"%s\"", command, path, pattern, second);
  } else {
    snprintf(text, size, "%s \"%s\"%s", command, path, pattern);
  }
  return text;
}

static void runStep(const char* shown, const char* script, const char* first, const char* second) {
  logMessage("[LNS] Running %s\n", shown != NULL ? shown : script);
  runShellScript(script, first, second);
  free((void*)shown);
}

// The six commands: home entries of bundlePath into homeFolder, the links
// to aliasPath.
static void shapeBundle(const char* bundlePath, const char* homeFolder, const char* alias) {
  logMessage("[OSX JRE] Alias JRE path is %s\n", alias);
  makeDir(homeFolder);

  char* home = joinPath(bundlePath, "Contents", "Home");
  char* executable = joinPath(bundlePath, "Contents", "MacOS", "JavaAppletPlugin");
  char* plugin = joinPath(alias, "lib", "libnpjp2.dylib");
  if (home == NULL || executable == NULL || plugin == NULL) {
    logMessage("[OSX JRE] [ERROR] Out of memory!\n");
  } else {
    runStep(commandText("mv", home, "/*", homeFolder), "mv -- \"$1\"/* \"$2\"", home, homeFolder);
    // The log shows a blank behind the pattern, as the command is written.
    runStep(commandText("rm", home, "/.* ", NULL), "rm -- \"$1\"/.*", home, NULL);
    runStep(commandText("rmdir", home, "", NULL), "rmdir -- \"$1\"", home, NULL);
    runStep(commandText("ln -s", alias, "", home), "ln -s -- \"$1\" \"$2\"", alias, home);
    runStep(commandText("rm", executable, "", NULL), "rm -- \"$1\"", executable, NULL);
    runStep(commandText("ln -s", plugin, "", executable), "ln -s -- \"$1\" \"$2\"", plugin, executable);
  }
  free(home);
  free(executable);
  free(plugin);
}

void initOSXJRE(char* bundlePath) {
  logStartSection(SECTION);
  size_t length = strlen(bundlePath);
  size_t suffixLength = strlen(BUNDLE_SUFFIX);
  // The alias folder is the bundle's path without its suffix: without one
  // it would be some other folder, so nothing is moved.
  if (length <= suffixLength || strcmp(bundlePath + length - suffixLength, BUNDLE_SUFFIX) != 0) {
    logMessage("[OSX JRE] [ERROR] %s is not a JRE bundle path!\n", bundlePath);
    logEndSection(SECTION);
    return;
  }
  char* alias = allocSubstring(bundlePath, 0, (int)(length - suffixLength));
  if (alias != NULL) {
    shapeBundle(bundlePath, alias, alias);
    free(alias);
  }
  logEndSection(SECTION);
}

void initOSXJREStaged(char* bundlePath, const char* homeFolder, const char* aliasPath) {
  logStartSection(SECTION);
  shapeBundle(bundlePath, homeFolder, aliasPath);
  logEndSection(SECTION);
}

static bool makeLink(const char* target, const char* path) {
  if (symlink(target, path) == 0) {
    return true;
  }
  logMessage("[OSX JRE] [ERROR] Could not link %s to %s (%d)\n", path, target, errno);
  return false;
}

static bool makeFolder(const char* path) {
  if (makeDir(path) == 0) {
    return true;
  }
  logMessage("[OSX JRE] [ERROR] Could not make the folder %s: %s\n", path, strerror(errno));
  return false;
}

static bool writeBundleInfo(const char* path) {
  FILE* file = fopen(path, "wb");
  bool written = file != NULL && fwrite(BUNDLE_INFO, 1, sizeof BUNDLE_INFO - 1, file) == sizeof BUNDLE_INFO - 1;
  if (file != NULL && fclose(file) != 0) {
    written = false;
  }
  if (!written) {
    logMessage("[OSX JRE] [ERROR] Could not write %s\n", path);
  }
  return written;
}

bool makeOSXBundleLinks(const char* bundleFolder, const char* aliasPath) {
  char* contents = joinPath(bundleFolder, "Contents");
  char* home = joinPath(bundleFolder, "Contents", "Home");
  char* macOS = joinPath(bundleFolder, "Contents", "MacOS");
  char* executable = joinPath(bundleFolder, "Contents", "MacOS", "JavaAppletPlugin");
  char* info = joinPath(bundleFolder, "Contents", "Info.plist");
  char* plugin = joinPath(aliasPath, "lib", "libnpjp2.dylib");
  bool made = false;
  if (contents == NULL || home == NULL || macOS == NULL || executable == NULL || info == NULL ||
      plugin == NULL) {
    logMessage("[OSX JRE] [ERROR] Out of memory!\n");
  } else {
    made = makeFolder(contents) && makeLink(aliasPath, home) && makeFolder(macOS) &&
           makeLink(plugin, executable) && writeBundleInfo(info);
  }
  if (made) {
    logMessage("[OSX JRE] Made the bundle %s: its home links to %s\n", bundleFolder, aliasPath);
  }
  free(contents);
  free(home);
  free(macOS);
  free(executable);
  free(info);
  free(plugin);
  return made;
}

static void removeTempFolder(const char* folder) {
  deleteFolder(folder);
  if (rmdir(folder) != 0) {
    logMessage("[Extractor] Could not remove %s\n", folder);
  }
}

void restoreOSXBundle(const char* masterFolder, const char* jreFolder) {
  char* bundle = (char*)malloc(strlen(jreFolder) + sizeof BUNDLE_SUFFIX);
  char* java = joinPath(jreFolder, "bin", "java");
  char* temp = (char*)calloc(TEMP_FOLDER_SIZE, 1);
  if (bundle == NULL || java == NULL || temp == NULL) {
    free(bundle);
    free(java);
    free(temp);
    return;
  }
  strcpy(bundle, jreFolder);
  strcat(bundle, BUNDLE_SUFFIX);
  struct stat info;
  // Only a bundle that is surely not there: whatever stands under its name
  // is left as it is.
  bool missing = lstat(bundle, &info) != 0 && errno == ENOENT;
  bool whole = stat(java, &info) == 0 && S_ISREG(info.st_mode);
  // The temp folder's name takes about 60 characters behind the master folder.
  if (missing && whole && strlen(masterFolder) + 100 < TEMP_FOLDER_SIZE) {
    logMessage("[Extractor] The JRE bundle %s is missing; making it again\n", bundle);
    makeAppTempFolder(temp, masterFolder, "", "");
    if (makeHeldFolder(temp) != 0) {
      // Nothing was made.
      logMessage("[OSX JRE] [ERROR] Could not make the folder %s\n", temp);
    } else if (!makeOSXBundleLinks(temp, jreFolder)) {
      removeTempFolder(temp);
    } else if (rename(temp, bundle) != 0) {
      // A second run may have made it meanwhile.
      logMessage("[Extractor] Could not rename %s to %s (%d)\n", temp, bundle, errno);
      removeTempFolder(temp);
    } else {
      logMessage("[Extractor] Made the JRE bundle %s again\n", bundle);
    }
  }
  free(bundle);
  free(java);
  free(temp);
}
