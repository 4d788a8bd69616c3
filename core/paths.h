// Building and reading paths, and the program's own path. '/' is the
// separator on every supported system.
#pragma once

void toNativePath(char* path);
// Appends '/' (unless path is empty or ends in '/') and name. Returns path.
char* pathcat(char* path, const char* name);
// Copies part1 into dest and joins each further non-NULL part with pathcat.
char* setPath(char* dest, const char* part1, const char* part2 = nullptr, const char* part3 = nullptr,
              const char* part4 = nullptr, const char* part5 = nullptr);
// New block holding first joined with second by pathcat; NULL when out of
// memory.
char* allocTempPath(const char* first, const char* second);
// The folder that holds path, in a new block: "." for a bare name, "/"
// for an entry of the root; '/'s at the end of path are passed over. NULL
// when out of memory.
char* allocParentFolder(const char* path);
// The last name of path: what follows its last '/', or path itself.
const char* pathToFile(const char* path);
bool isAbsolutePath(const char* path);

// The argument itself when absolute, else a new 1024-byte block holding
// the working folder joined with it. Callers never free the result. When
// the working folder cannot be read or the result would not fit, the
// argument is returned as given.
char* getAbsoluteExePath(char* exePath);
// New 1024-byte block with the absolute path of the running program's own
// file, links resolved, whatever name it was started by (Linux: the link
// /proc/self/exe; macOS: _NSGetExecutablePath). NULL, with errno set, when
// it cannot be found or does not fit.
char* getOwnExecutablePath();
void printWorkingDir();
int getPathToExe(char* buffer, int size);
void editToWindowsSubsystem(const char* path, bool flag);
