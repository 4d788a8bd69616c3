// Helpers shared by the core tests: scratch folders, small files and the
// log prefix.
#pragma once

#include <string>
#include <vector>

#include "tests/support/testfiles.h"  // readFile, writeFile, modeOf, folderEntryNames

// A new empty folder under /tmp; removed with removeTree.
std::string makeScratchFolder();
// Removes a tree without following symbolic links.
void removeTree(const std::string& path);
bool pathExists(const std::string& path);
// The text with the "+<delay> " prefix removed from the start of every line.
std::string stripLogPrefixes(const std::string& text);
// Number of times `needle` occurs in `text`.
int countOf(const std::string& text, const std::string& needle);
// POSIX extended regular expression match of the whole text; the
// bracketed groups land in *groups when it is given.
bool matchesPattern(const std::string& text, const char* pattern, std::vector<std::string>* groups = nullptr);
