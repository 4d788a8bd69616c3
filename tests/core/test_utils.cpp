#include "core/clock.h"
#include "core/codecs.h"
#include "core/log.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "core/text.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// ---- log line -------------------------------------------------------------

TEST(CoreLogMessage, FirstMessageHasZeroDelayPaddedToEightColumns) {
  // Zero means that no message came before, so the first delay is 0 and not the time since the
  // epoch.
  lastTimestamp = 0;
  CaptureStdout();
  logMessage("hello %d\n", 42);
  // The digit 0 is padded to eight columns and one blank follows, which makes eight blanks before
  // the text.
  EXPECT_EQ(GetCapturedStdout(), "+0        hello 42\n");
  EXPECT_NE(lastTimestamp, 0);
}

TEST(CoreLogMessage, DelayIsMeasuredFromThePreviousMessage) {
  struct Case {
    int64_t ago;
    const char* pattern;
  };
  // A few milliseconds pass between setting the timestamp and logging, so the last digits are left
  // open: 5000 may come out as 5003. The negative case wraps around: 2^64 - 100000 is
  // 18446744073709451616, whose first 13 digits are the fixed part of the pattern.
  const Case cases[] = {
      {5000, "^\\+50[0-9]{2}     x\n$"},        // four digits, four pad blanks, one blank
      {123456789, "^\\+1234[0-9]{5} x\n$"},     // nine digits: no padding, one blank
      {-100000, "^\\+1844674407370[0-9]{7} x\n$"},  // clock set back: unsigned 64-bit value
  };
  for (const Case& c : cases) {
    // Moving the stored timestamp imitates an earlier message without having to wait for the
    // delay.
    lastTimestamp = systemTimeMillis() - c.ago;
    CaptureStdout();
    logMessage("x\n");
    std::string out = GetCapturedStdout();
    EXPECT_TRUE(matchesPattern(out, c.pattern)) << c.ago << ": '" << out << "'";
  }
}

TEST(CoreLogMessage, MessageWithoutLineEndRunsIntoTheNextPrefix) {
  lastTimestamp = 0;
  CaptureStdout();
  logMessage("a");
  logMessage("b\n");
  std::string out = GetCapturedStdout();
  // The one digit in the pattern lets the second message come at most 9 ms after the first.
  EXPECT_TRUE(matchesPattern(out, "^\\+0        a\\+[0-9] {8}b\n$")) << out;
}

TEST(CoreLogMessage, FramesAndSections) {
  const std::string stars(43, '*');
  const std::string plus(48, '+');
  const std::string minus(48, '-');
  CaptureStdout();
  logError("bad %s\n", "thing");
  logStartSection("Phase");
  logEndSection("Phase");
  std::string out = GetCapturedStdout();
  EXPECT_EQ(stripLogPrefixes(out), stars + "\nbad thing\n" + stars + "\n" + plus + "\n+++ Start: Phase\n" + plus +
                                       "\n" + minus + "\n--- End: Phase\n" + minus + "\n");
  // Three frames of three lines each. Counted in the raw text, so the prefixes add no lines of
  // their own.
  EXPECT_EQ(countOf(out, "\n"), 9);
  EXPECT_EQ(out[0], '+');
}

// ---- log file -------------------------------------------------------------

class CoreLogFile : public testing::Test {
 protected:
  void SetUp() override { scratch = makeScratchFolder(); }
  void TearDown() override {
    if (fileToLogTo != NULL) {
      fclose(fileToLogTo);
      setFileToLogTo(NULL);
    }
    removeTree(scratch);
  }
  // Returns an empty list both for an empty folder and for one that cannot be opened. Names with a
  // leading dot are left out, which covers "." and "..".
  std::vector<std::string> logFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == NULL) return names;
    while (struct dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
    return names;
  }
  std::string scratch;
};

TEST_F(CoreLogFile, OpensNamedFileAndKeepsItsOwnAnnouncementOut) {
  std::string master = scratch + "/Skelvane-App";  // not there yet: made on the way
  CaptureStdout();
  FILE* stream = setupFileLogging(master.c_str());
  // Only this message and the closing line fall between opening and closing, so the file must hold
  // exactly these two, while the console gets "after" as well.
  logMessage("inside %d\n", 1);
  closeLoggedFile();
  logMessage("after\n");
  std::string out = GetCapturedStdout();

  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fileToLogTo, nullptr);
  std::vector<std::string> names = logFiles(master + "/logs");
  ASSERT_EQ(names.size(), 1u);
  // The name holds a four-digit group, five two-digit groups and a three-digit group, joined by
  // dashes.
  EXPECT_TRUE(matchesPattern(names[0], "^Wrapper-[0-9]{4}(-[0-9]{2}){5}-[0-9]{3}\\.log$")) << names[0];

  std::string path = master + "/logs/" + names[0];
  EXPECT_NE(out.find("[Extractor] Logging to " + path + "\n"), std::string::npos) << out;
  std::string file = readFile(path);
  // The closing line is in the file too, so it has to be written before the stream is closed.
  EXPECT_EQ(stripLogPrefixes(file), "inside 1\n[Utils] Closing logging file.\n");
  EXPECT_EQ(file[0], '+');
  EXPECT_EQ(stripLogPrefixes(out).substr(stripLogPrefixes(out).find("inside")),
            "inside 1\n[Utils] Closing logging file.\nafter\n");
  // Mode 0777 has to hold whatever the umask is; a plain mkdir would usually give less.
  EXPECT_EQ(modeOf(master + "/logs"), 0777);
}

TEST_F(CoreLogFile, CloseWithoutFileOnlyWritesItsLine) {
  ASSERT_EQ(fileToLogTo, nullptr);
  CaptureStdout();
  closeLoggedFile();
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[Utils] Closing logging file.\n");
  EXPECT_EQ(fileToLogTo, nullptr);
}

TEST_F(CoreLogFile, UnopenableOrOverlongPathLeavesConsoleLogging) {
  // A file where the master folder should be: neither folder can be made.
  writeFile(scratch + "/file", "x");
  // A master folder whose log path cannot fit 1024 bytes, though it exists.
  std::string longMaster = scratch;
  // Each round adds 201 characters and creates that level, since mkdir makes one level at a time.
  // At 1000 characters, "/logs/" and the 35 characters of the file name already give 1041, which
  // is over 1024.
  while (longMaster.size() < 1000) {
    longMaster += "/" + std::string(200, 'm');
    mkdir(longMaster.c_str(), 0777);
  }
  std::string hugeMaster = "/tmp/" + std::string(6000, 'h');
  struct Case {
    std::string master;
    bool tooLong;  // else the path is announced and its open fails quietly
  };
  const Case cases[] = {{scratch + "/file", false}, {longMaster, true}, {hugeMaster, true}};
  for (const Case& c : cases) {
    CaptureStdout();
    FILE* stream = setupFileLogging(c.master.c_str());
    std::string out = GetCapturedStdout();
    EXPECT_EQ(stream, nullptr) << c.master.size();
    EXPECT_EQ(fileToLogTo, nullptr);
    // The two failures differ in the log: a path that fits is announced before the open is tried,
    // a path that is too long is reported and never announced.
    EXPECT_EQ(countOf(out, "[Extractor] Logging to "), c.tooLong ? 0 : 1) << out.substr(0, 300);
    EXPECT_EQ(countOf(out, "is too long; logging to standard output only.\n"), c.tooLong ? 1 : 0)
        << out.substr(0, 300);
  }
  // No file with a shortened name may be left behind in the existing folder.
  EXPECT_TRUE(logFiles(longMaster + "/logs").empty());
}

// ---- clock ----------------------------------------------------------------

TEST(CoreClock, ReadingsAgree) {
  int64_t before = systemTimeMillis();
  long current = getCurrentTimeMillis();
  int64_t after = systemTimeMillis();
  // A value this large shows that the unit is milliseconds, not seconds. The cast comes before the
  // multiplication, which would not fit 32 bits.
  EXPECT_GT(before, (int64_t)1600000000 * 1000);
  // Compared in the width of a long, so that the i386 wrap is allowed for.
  unsigned long low = (unsigned long)current - (unsigned long)before;
  EXPECT_LE(low, (unsigned long)(after - before) + 1);
  int millis = getJustMillis();
  EXPECT_GE(millis, 0);
  EXPECT_LE(millis, 999);
}

TEST(CoreClock, CurrentMillisKeepsLowBitsInA32BitLong) {
  if (sizeof(long) != 4) {
    GTEST_SKIP() << "only the i386 build keeps the milliseconds in a 32-bit long";
  }
  int64_t full = systemTimeMillis();
  long current = getCurrentTimeMillis();
  // The full value no longer fits; the low 32 bits are what remains.
  EXPECT_NE((int64_t)current, full);
  // The difference is taken modulo 2^32, so it stays small even if the low half wraps between the
  // two readings.
  EXPECT_LE((uint32_t)current - (uint32_t)full, 1000u);
}

TEST(CoreClock, MillisleepWaitsAtLeastTheCount) {
  // Covers no wait, a part of a second, and more than a whole second.
  for (long wanted : {0L, 250L, 1200L}) {
    int64_t start = systemTimeMillis();
    millisleep(wanted);
    EXPECT_GE(systemTimeMillis() - start, wanted);
  }
}

// ---- paths ----------------------------------------------------------------

TEST(CorePaths, Pathcat) {
  struct Case {
    const char* path;
    const char* name;
    const char* joined;
  };
  // A slash is added only if the path is not empty and does not end in one. A slash at the start
  // of the name is kept, hence "/a//b", and an empty path leaves the name relative.
  const Case cases[] = {
      {"/opt", "x", "/opt/x"},
      {"/opt/", "x", "/opt/x"},
      {"/a", "/b", "/a//b"},
      {"", "x", "x"},
      {"rel", "a/b", "rel/a/b"},
  };
  for (const Case& c : cases) {
    // Exactly as large as the result, so any stray access shows under ASan.
    size_t size = strlen(c.joined) + 1;
    char* buffer = (char*)malloc(size);
    strcpy(buffer, c.path);
    // The join happens in the caller's buffer, which must have room for the result, and the same
    // pointer comes back.
    EXPECT_EQ(pathcat(buffer, c.name), buffer);
    EXPECT_STREQ(buffer, c.joined) << c.path << " + " << c.name;
    free(buffer);
  }
}

TEST(CorePaths, SetPath) {
  char buffer[5000];
  // Longer old text shows that the first part replaces the content and is not appended to it.
  strcpy(buffer, "old content that is longer");
  EXPECT_STREQ(setPath(buffer, "m"), "m");
  EXPECT_STREQ(setPath(buffer, "m", "a", "b"), "m/a/b");
  // Parts that already end in a slash, here "/m/" and "b/", do not get a second one.
  EXPECT_STREQ(setPath(buffer, "/m/", "a", "b/", "c", "d"), "/m/a/b/c/d");
  // The destination may be the first part itself.
  EXPECT_STREQ(setPath(buffer, buffer, "e"), "/m/a/b/c/d/e");
}

// The working folder belongs to the whole process, so it is saved before each test and restored
// after it; otherwise later tests would run in a folder that has been removed.
class CoreWorkingFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    scratch = makeScratchFolder();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved), 0);
    removeTree(scratch);
  }
  char saved[PATH_MAX];
  std::string scratch;
};

TEST_F(CoreWorkingFolder, AbsoluteExePath) {
  ASSERT_EQ(chdir(scratch.c_str()), 0);
  char absolute[] = "/usr/bin/x";
  // An absolute path comes back as the same pointer, so a caller may free the result only if it
  // differs from the argument.
  EXPECT_EQ(getAbsoluteExePath(absolute), absolute);
  struct Case {
    const char* given;
    std::string expected;
  };
  // The working folder is just put in front: "./" and "../" stay in the result unresolved.
  const Case cases[] = {{"x", scratch + "/x"}, {"./x", scratch + "/./x"}, {"../d/x", scratch + "/../d/x"}};
  for (const Case& c : cases) {
    char given[64];
    strcpy(given, c.given);
    char* result = getAbsoluteExePath(given);
    ASSERT_NE(result, given);
    EXPECT_EQ(std::string(result), c.expected);
    free(result);
  }
}

TEST_F(CoreWorkingFolder, AbsoluteExePathFallsBackToTheGivenPath) {
  // A working folder of about 930 characters is read, but leaves no room
  // for a name of 100.
  std::string deep = scratch;
  while (deep.size() < 900) {
    deep += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  }
  // With 930 characters, a slash, the name of 100 and the NUL make 1032 bytes, more than the 1024
  // available.
  ASSERT_EQ(chdir(deep.c_str()), 0);
  std::string name(100, 'n');
  std::vector<char> given(name.begin(), name.end());
  given.push_back('\0');
  CaptureStdout();
  EXPECT_EQ(getAbsoluteExePath(given.data()), given.data());
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_EQ(out, "[Utils] Absolute path of '" + name + "' does not fit in 1024 bytes; using it as given\n");

  // A working folder that has been removed cannot be read at all.
  std::string gone = scratch + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0777), 0);
  // The process stays in the folder while it is removed, which leaves it with a working folder
  // that has no path any more.
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  char shortName[] = "x";
  CaptureStdout();
  EXPECT_EQ(getAbsoluteExePath(shortName), shortName);
  out = stripLogPrefixes(GetCapturedStdout());
  // The error number is left open in the pattern. The given pointer comes back here as well, so
  // there is nothing to free.
  EXPECT_TRUE(matchesPattern(out, "^\\[Utils\\] Unable to read the working folder \\([0-9]+\\); using 'x' as given\n$"))
      << out;
}

TEST_F(CoreWorkingFolder, PrintWorkingDir) {
  ASSERT_EQ(chdir(scratch.c_str()), 0);
  CaptureStdout();
  printWorkingDir();
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[Extractor] Working dir is '" + scratch + "'\n");
}

TEST(CorePaths, SmallPathHelpers) {
  EXPECT_TRUE(isAbsolutePath("/a"));
  EXPECT_FALSE(isAbsolutePath("a/b"));
  EXPECT_FALSE(isAbsolutePath(""));
  EXPECT_STREQ(pathToFile("/a/b/c.txt"), "c.txt");
  EXPECT_STREQ(pathToFile("c.txt"), "c.txt");
  // Nothing follows the last slash, so the result is an empty string and not "a".
  EXPECT_STREQ(pathToFile("/a/"), "");
  EXPECT_EQ(is32Bit(), sizeof(void*) == 4);
}

TEST(CorePaths, ParentFolder) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"a/b", "a"},  {"/a//b", "/a"},
      {"/a", "/"},        {"/", "/"},      {"b", "."},    {"", "."},
  };
  for (const auto& c : cases) {
    char* parent = allocParentFolder(c.path);
    ASSERT_NE(parent, nullptr) << c.path;
    EXPECT_STREQ(parent, c.parent) << c.path;
    free(parent);
  }
}

TEST(CorePaths, PathToExe) {
  char expected[PATH_MAX] = {0};
  // readlink writes no NUL; the zeroed array and the one byte held back end the string.
  ASSERT_GT(readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
  char buffer[PATH_MAX];
  CaptureStdout();
  EXPECT_EQ(getPathToExe(buffer, sizeof buffer), 0);
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), std::string("Path to exe is ") + expected + "\n");
  EXPECT_STREQ(buffer, expected);
  // A small buffer keeps size - 1 bytes and its NUL.
  char small[5];
  CaptureStdout();
  // Cutting the path short still counts as success, so the return value does not tell a caller
  // that the buffer was too small.
  EXPECT_EQ(getPathToExe(small, sizeof small), 0);
  GetCapturedStdout();
  EXPECT_EQ(std::string(small), std::string(expected).substr(0, 4));
}

// ---- heap strings ---------------------------------------------------------

TEST(CoreStrings, CopiesAndSubstrings) {
  char* copy = allocCopy("abc");
  EXPECT_STREQ(copy, "abc");
  free(copy);
  struct Case {
    int start, count;
    const char* expected;
  };
  // Start 6 with count 0 points at the terminating NUL and is still allowed; it gives an empty
  // string.
  const Case cases[] = {{2, 3, "cde"}, {0, 6, "abcdef"}, {6, 0, ""}, {1, 1, "b"}};
  for (const Case& c : cases) {
    char* sub = allocSubstring("abcdef", c.start, c.count);
    EXPECT_STREQ(sub, c.expected);
    free(sub);
  }
}

TEST(CoreStrings, IndexOf) {
  struct Case {
    const char* text;
    char c;
    int n;
    int expected;
  };
  // Occurrences are counted from 1: in "a-b-c" the first dash is at index 1 and the second at 3.
  // Zero, negative and too large counts all give -1.
  const Case cases[] = {
      {"a-b-c", '-', 1, 1}, {"a-b-c", '-', 2, 3}, {"a-b-c", '-', 3, -1},
      {"a-b-c", '-', 0, -1}, {"a-b-c", '-', -1, -1}, {"", '-', 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexOf(c.text, c.c, c.n), c.expected) << c.text << " " << c.n;
  }
  EXPECT_EQ(lastIndexOf("a-b-c", '-'), 3);
  EXPECT_EQ(lastIndexOf("abc", '-'), -1);
  // A match at index 0 is a hit, so callers have to compare with -1 and not with zero.
  EXPECT_EQ(lastIndexOf("-", '-'), 0);
}

TEST(CoreStrings, JoinsAndQuotes) {
  struct Case {
    const char* first;
    const char* second;
    const char* path;
  };
  // The plain join adds nothing, while the path join puts a slash between the parts unless the
  // first is empty or ends in one. An empty second part therefore leaves "/x/" with its slash.
  const Case cases[] = {{"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"/x", "", "/x/"}};
  for (const Case& c : cases) {
    char* joined = allocTempString(c.first, c.second);
    EXPECT_EQ(std::string(joined), std::string(c.first) + c.second);
    free(joined);
    char* path = allocTempPath(c.first, c.second);
    EXPECT_STREQ(path, c.path);
    free(path);
  }

  char spaced[] = "a b  c";
  // Without escaping the argument itself comes back; only the escaped result is new memory to
  // free.
  EXPECT_EQ(escapeSpaces(spaced, false), spaced);
  char* escaped = escapeSpaces(spaced, true);
  EXPECT_STREQ(escaped, "a\\ b\\ \\ c");
  free(escaped);
  char allBlanks[] = "   ";
  escaped = escapeSpaces(allBlanks, true);  // the worst case: twice the length
  EXPECT_STREQ(escaped, "\\ \\ \\ ");
  free(escaped);

  char* quoted = quoteSpaciousString("a b");
  EXPECT_STREQ(quoted, "\"a b\"");
  free(quoted);
  char alreadyQuoted[] = "\"x y\"";
  // Text that is already quoted comes back as the same pointer and gets no second pair of quotes.
  EXPECT_EQ(quoteStringIfNecessary(alreadyQuoted), alreadyQuoted);
  char plain[] = "x y";
  quoted = quoteStringIfNecessary(plain);
  EXPECT_STREQ(quoted, "\"x y\"");
  free(quoted);
}

TEST(CoreStrings, IntegerToA) {
  struct Case {
    int value;
    const char* text;
  };
  // At most seven characters are kept, and the sign counts as one. So 12345678 loses its last
  // digit, and -1234567 becomes "-123456".
  const Case cases[] = {{0, "0"}, {-5, "-5"}, {1234567, "1234567"}, {12345678, "1234567"}, {-1234567, "-123456"}};
  for (const Case& c : cases) {
    char buffer[9];
    memset(buffer, 'Z', sizeof buffer);
    integerToA(c.value, buffer);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[8], 'Z');  // never more than 8 bytes written
  }
}

// ---- hex ------------------------------------------------------------------

TEST(CoreHex, HexToBytes) {
  struct Case {
    const char* hex;
    int capacity;
    std::vector<unsigned char> bytes;
    std::string message;
  };
  // One byte of the capacity is kept for a closing zero. With capacity 3, "00112233" stores 00 and
  // 11, then stops and reports 2 stored of 3. A lone last digit counts as a value of its own, so
  // "abc" ends in 0x0C. Reading ends at the first character that is not a hex digit: "12zz34"
  // gives only 0x12, and "1z" gives 0x01.
  const Case cases[] = {
      {"00ff10", 4, {0x00, 0xFF, 0x10}, ""},
      {"abc", 4, {0xAB, 0x0C}, ""},
      {"00112233", 3, {0x00, 0x11}, "[Utils] ERROR - HexToBytes is writing too far! 2 3\n"},
      {"AbCdEf", 5, {0xAB, 0xCD, 0xEF}, ""},
      {"12zz34", 5, {0x12}, ""},
      {"1z", 5, {0x01}, ""},
      {"zz", 5, {}, ""},
      {"", 1, {}, ""},
      {"ab", 1, {}, "[Utils] ERROR - HexToBytes is writing too far! 0 1\n"},
  };
  for (const Case& c : cases) {
    // Exactly the capacity, so a write past it shows under ASan.
    unsigned char* out = (unsigned char*)malloc(c.capacity);
    CaptureStdout();
    int stored = hexToBytes(out, c.capacity, c.hex);
    // Compared without stripping, so the message has to be printed without a delay prefix.
    EXPECT_EQ(GetCapturedStdout(), c.message) << c.hex;
    ASSERT_EQ(stored, (int)c.bytes.size()) << c.hex;
    EXPECT_EQ(std::vector<unsigned char>(out, out + stored), c.bytes) << c.hex;
    // The zero after the data is written even if nothing was stored, so the capacity has to be at
    // least 1.
    EXPECT_EQ(out[stored], 0) << c.hex;
    free(out);
  }
}

TEST(CoreHex, BytesToHexRoundTrip) {
  const unsigned char bytes[] = {0x0A, 0xFF};
  // Two digits for each of the two bytes and one place for the NUL.
  char out[5];
  EXPECT_EQ(bytesToHex(out, bytes, 2), 4);
  EXPECT_STREQ(out, "0aff");

  char untouched[2] = {'Q', 'Q'};
  // With no bytes to convert not even a NUL is written, so the buffer must not be read as a string
  // afterwards.
  EXPECT_EQ(bytesToHex(untouched, bytes, 0), 0);
  EXPECT_EQ(untouched[0], 'Q');

  unsigned char all[256];
  for (int i = 0; i < 256; i++) all[i] = (unsigned char)i;
  char hex[513];
  ASSERT_EQ(bytesToHex(hex, all, 256), 512);
  unsigned char back[258];
  // The capacity of 258 leaves room for the 256 bytes and the closing zero. Using every byte value
  // covers all pairs of hex digits.
  EXPECT_EQ(hexToBytes(back, 512 / 2 + 2, hex), 256);
  EXPECT_EQ(memcmp(back, all, 256), 0);
}

// ---- base64 ---------------------------------------------------------------

TEST(CoreBase64, Decode) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  // Four characters of six bits give three bytes, and each '=' at the end takes one byte away. A
  // length that is not a multiple of four, an empty text and characters outside the alphabet are
  // refused as a whole. A line end is not skipped either: "TWFu\n" has five characters.
  const Case cases[] = {
      {"TWFu", true, "Man"},
      {"TWE=", true, "Ma"},
      {"TQ==", true, "M"},
      {"TWFuTWFu", true, "ManMan"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"T=Fu", true, std::string("\x4c\x01\x6e", 3)},  // an inner '=' is six zero bits
      {"TWE", false, ""},
      {"TWFuT", false, ""},
      {"", false, ""},
      {"TW!u", false, ""},
      {"TW u", false, ""},
      {"TWFu\n", false, ""},
  };
  for (const Case& c : cases) {
    // An arbitrary marker: a refused text must leave the caller's length as it was.
    size_t length = 12345;
    unsigned char* decoded = base64_decode(c.text, strlen(c.text), &length);
    if (!c.ok) {
      EXPECT_EQ(decoded, nullptr) << c.text;
      EXPECT_EQ(length, 12345u) << c.text;
      continue;
    }
    ASSERT_NE(decoded, nullptr) << c.text;
    EXPECT_EQ(std::string((const char*)decoded, length), c.bytes) << c.text;
    free(decoded);
  }
}

TEST(CoreBase64, WorksAgainAfterCleanup) {
  // Cleaning up before any decoding or twice in a row has to be allowed, and decoding afterwards
  // must work without a set-up call.
  base64_cleanup();
  base64_cleanup();
  size_t length = 0;
  unsigned char* decoded = base64_decode("TWFu", 4, &length);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::string((const char*)decoded, length), "Man");
  free(decoded);
  base64_cleanup();
}

TEST(CoreBase64, DecodesAllBytes) {
  // Encoded here independently of the decoder.
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  for (int i = 0; i < 256; i++) raw += (char)i;
  // The three lengths cover each kind of ending: 256 bytes leave one over and end in "==", 255
  // divide evenly by three and need no padding, and 254 leave two over and end in "=".
  for (size_t cut : {raw.size(), raw.size() - 1, raw.size() - 2}) {
    std::string data = raw.substr(0, cut);
    std::string text;
    for (size_t i = 0; i < data.size(); i += 3) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would
      // spoil the upper bits.
      uint32_t v = (unsigned char)data[i] << 16;
      if (i + 1 < data.size()) v |= (unsigned char)data[i + 1] << 8;
      if (i + 2 < data.size()) v |= (unsigned char)data[i + 2];
      text += alphabet[v >> 18 & 63];
      text += alphabet[v >> 12 & 63];
      text += i + 1 < data.size() ? alphabet[v >> 6 & 63] : '=';
      text += i + 2 < data.size() ? alphabet[v & 63] : '=';
    }
    size_t length = 0;
    unsigned char* decoded = base64_decode(text.c_str(), text.size(), &length);
    ASSERT_NE(decoded, nullptr);
    // The data starts with a zero byte, so the string is built from the length and not up to a
    // NUL.
    EXPECT_EQ(std::string((const char*)decoded, length), data);
    free(decoded);
  }
}
