// Shaping a JRE bundle: the home moves out into the JRE folder beside the
// bundle, and the bundle's home and executable become links into it.
#include "mac/jrebundle.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "core/files.h"
#include "core/spawner.h"
#include "core/utils.h"

static const char BUNDLE_SUFFIX[] = ".plugin";
static const char SECTION[] = "OSX JRE initialisation";

// Runs script with /bin/sh -c, the paths being the script's $1 and $2, and
// waits for it. The paths never pass through the shell's parser: the
// script uses them quoted, so blanks, quotes and dollar signs in them
// change nothing. The exit status is not looked at.
static void runShellScript(const char* script, const char* first, const char* second) {
  const char* argv[] = {"sh", "-c", script, "sh", first, second, NULL};
  pid_t pid;
  int status = posix_spawn(&pid, "/bin/sh", NULL, NULL, (char* const*)argv, getEnvP());
  if (status != 0) {
    logMessage("[LNS] Unable to start the shell (%d)\n", status);
    return;
  }
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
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
