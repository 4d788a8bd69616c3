/*
 * These helpers give the core tests a scratch folder with its removal, file checks, and
 * comparisons on captured text. A test usually makes a folder, lets the code under test fill it,
 * and hands the path back for deletion. The text helpers keep no state: one cuts varying delays
 * off log lines so the rest compares exactly, the others count or match what remains. Failures in
 * setting up are reported to the running test through ADD_FAILURE, and the caller still gets a
 * value back.
 */
#include "testsupport.h"

#include <ftw.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

std::string makeScratchFolder() {
  char pattern[] = "/tmp/coretest-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == NULL) {
    ADD_FAILURE() << "mkdtemp failed";
    return "/tmp/coretest-unavailable";
  }
  return made;
}

static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void removeTree(const std::string& path) {
  // Leave nothing behind that a test made unwritable.
  nftw(path.c_str(), [](const char* p, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D && (st->st_mode & 0700) != 0700) chmod(p, st->st_mode | 0700);
    return 0;
  }, 16, FTW_PHYS);
  // FTW_DEPTH reports a folder after its contents, which remove needs because it deletes only
  // empty directories.
  nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool pathExists(const std::string& path) {
  // lstat looks at the link itself, so a dangling symbolic link counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A prefix is "+", the delay's digits, blanks up to 8 columns and one blank.
static size_t prefixLength(const std::string& text, size_t at) {
  if (at >= text.size() || text[at] != '+') return 0;
  size_t i = at + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
  size_t digits = i - at - 1;
  if (digits == 0) return 0;
  // Three digits need 5 + 1 blanks, a prefix of 10 characters; nine digits need one blank, a
  // prefix of 11.
  size_t blanks = (digits < 8 ? 8 - digits : 0) + 1;
  for (size_t k = 0; k < blanks; k++) {
    if (i + k >= text.size() || text[i + k] != ' ') return 0;
  }
  return 1 + digits + blanks;
}

std::string stripLogPrefixes(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    at += prefixLength(text, at);
    size_t end = text.find('\n', at);
    // A last line without a line end runs to the end of the text; this also ends the loop.
    if (end == std::string::npos) end = text.size() - 1;
    out.append(text, at, end - at + 1);
    at = end + 1;
  }
  return out;
}

int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
  return n;
}

bool matchesPattern(const std::string& text, const char* pattern, std::vector<std::string>* groups) {
  regex_t compiled;
  if (regcomp(&compiled, pattern, REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad pattern " << pattern;
    return false;
  }
  regmatch_t found[10];
  // regexec accepts a match anywhere, so the offsets must span the whole text.
  bool ok = regexec(&compiled, text.c_str(), 10, found, 0) == 0 && found[0].rm_so == 0 &&
            (size_t)found[0].rm_eo == text.size();
  if (ok && groups != nullptr) {
    groups->clear();
    for (size_t i = 0; i <= compiled.re_nsub && i < 10; i++) {
      // An unused optional group has offset -1 and yields an empty string, keeping later groups at
      // their index.
      groups->push_back(found[i].rm_so < 0 ? "" : text.substr(found[i].rm_so, found[i].rm_eo - found[i].rm_so));
    }
  }
  regfree(&compiled);
  return ok;
}
