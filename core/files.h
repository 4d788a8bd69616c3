// File and folder operations used while installing components.
#pragma once

#include <stdint.h>

// One folder level: 0 when the folder exists afterwards, -1 otherwise.
int makeDir(const char* path);
// Run the chmod program with an argument vector (no shell).
int chmod777(const char* path);
void chmodR755(const char* path);
bool doesFileExist(const char* path);
// Empties a folder tree, leaving the folder itself. 1 when it cannot be
// opened. Symbolic links are removed, never followed.
int deleteFolder(const char* path);
void copyFile(const char* source, const char* destination);
// Copies a folder tree into an existing folder; 0 on success. A symbolic
// link is copied as a link. A file that cannot be read or written whole
// (a full disk) fails the copy like one that cannot be opened.
int copyFolder(const char* source, const char* destination);
// Rename with 10 retries 300 ms apart, then a copy (source kept).
void doRename(const char* from, const char* to);
bool doesDirExist(const char* path);
uint32_t fnvHash(const unsigned char* bytes, int length);
