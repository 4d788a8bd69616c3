// Whole-file reads and writes for the unit tests.
#pragma once

#include <string>

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes the bytes (creating or emptying the file); sets its mode when one
// is given.
void writeFile(const std::string& path, const std::string& data, int mode = -1);
