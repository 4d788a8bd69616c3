// Whole-file reads and writes, in-memory streams and permission bits for the
// unit tests.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes the bytes (creating or emptying the file); sets its mode when one
// is given.
void writeFile(const std::string& path, const std::string& data, int mode = -1);
// A stream over a copy of the bytes, positioned at its start; closed by the
// caller.
FILE* streamOf(const std::string& bytes);
// Octal permission bits of a path (links followed), -1 when it is missing.
int modeOf(const std::string& path);
// The sorted entry names of a folder, "." and ".." left out; empty when it
// cannot be read.
std::vector<std::string> folderEntryNames(const std::string& path);
