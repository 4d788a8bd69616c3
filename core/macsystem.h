// The core's calls into the macOS system, built only for the macOS
// programs (core_mac): the system log, the file manager's move, the
// process's environment and the program's own path. The rest of the core
// is plain C++ and reaches Foundation only through these.
#pragma once

// Writes one message to the system log as it stands (no prefix, no time);
// a line end at its end is the log's own.
void systemLog(const char* text);

// Asks the file manager to move the item at from to to. True when it did;
// otherwise writes "[Rename] Unable to move item: " and the error's
// description to the system log alone and gives false.
bool moveWithFileManager(const char* from, const char* to);

// The process's environment, its array of name=value texts.
char** processEnvironment();

// The path of the program's own file into buffer (size bytes, the NUL
// included); on a Mac the path it was started by, which may be relative or
// pass through links. False when it is not known or does not fit.
bool processExecutablePath(char* buffer, unsigned size);
