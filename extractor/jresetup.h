// Putting a JRE of the JRE name into the master folder: the carried JRE,
// a compatible system JRE, or one downloaded from the update server.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "core/platform.h"

struct StartupValues;

// An update URL starting with this text is not usable (the wrapper fetches
// no version file from it in the carried-JRE way).
#define PLACEHOLDER_UPDATE_URL "http://placeholder"
enum { PLACEHOLDER_UPDATE_URL_LENGTH = 18 };

// Size of the system-JRE candidate text.
enum { JAVA_CANDIDATE_SIZE = 10000 };
// Symbolic links followed from the java found along PATH.
enum { MAX_JAVA_LINKS = 40 };
// Longest version in a version file.
enum { MAX_JRE_VERSION_LENGTH = 50 };

// Sets up the JRE (v->jreFolder) and its unpack200 path (v->unpack200), or
// ends the process.
void setUpJre(StartupValues* v);

// Replaces path (capacity bytes) by a link's target: an absolute target
// as it is, a relative one joined to the folder of the link. False, with
// path unchanged, when the result does not fit.
bool resolveLinkTarget(char* path, size_t capacity, const char* target);

// Follows the chain of symbolic links that starts at path, logging each
// step. False when more than maxLinks links are met or a target does not
// fit; path then holds the last path reached.
bool followJavaLinks(char* path, size_t capacity, int maxLinks);

// Cuts path at the last occurrence of "bin" and drops a final '/' left in
// front of it; a path without "bin" stays whole.
void trimToJreFolder(char* path);

// Reads a version file: the bytes up to the first CR, LF or blank, or the
// end. version needs MAX_JRE_VERSION_LENGTH + 1 bytes. False when the
// version is longer than MAX_JRE_VERSION_LENGTH or holds a '/'.
bool readJreVersion(FILE* file, char* version);

// True when url starts with the 18 characters of PLACEHOLDER_UPDATE_URL.
bool isInvalidUpdateURL(const char* url);

// Fetches updateURL + "Skelvane-" + jreName + "-version.txt" into that file
// name in folder; skipped for a placeholder URL. The outcome is not reported.
void downloadVersionFile(const char* folder, const char* updateURL, const char* jreName);

#if WRAPPER_MAC
// The system's Java applet plug-in that the system way falls back to:
// "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin" unless set before
// the JRE set-up (tests name a fixture).
void setSystemPluginPath(const char* path);
#endif
