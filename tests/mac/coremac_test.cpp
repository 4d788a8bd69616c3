// The core services' macOS passages, built with WRAPPER_MAC against
// GNUstep's Foundation: the system log beside standard output, the file
// manager's retry of a rename, the JRE home under Contents/Home and the
// shared directories.
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/appfolders.h"
#include "core/commit.h"
#include "core/files.h"
#include "core/log.h"
#include "core/spawner.h"
#include "tests/core/testsupport.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The messages of the system log's lines on standard error (GNUstep's
// NSLog: date, time, process name, [pid:thread], message).
static std::vector<std::string> systemLogLines(const std::string& stderrText) {
  // Lines without the log's date and process head are dropped, so other output on standard error
  // does not disturb the comparison; what remains is the text after the bracketed ids.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < stderrText.size()) {
    size_t end = stderrText.find('\n', start);
    // A last line without a newline still counts; start then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = stderrText.size();
    std::string line = stderrText.substr(start, end - start);
    std::vector<std::string> groups;
    if (matchesPattern(line, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ [^[]+\\[[0-9]+:[0-9]+\\] (.*)", &groups)) {
      lines.push_back(groups[1]);
    }
    start = end + 1;
  }
  return lines;
}

TEST(MacLogging, EachMessageAlsoReachesTheSystemLogWithoutItsPrefix) {
  CaptureStdout();
  CaptureStderr();
  logMessage("[T] first %d\n", 1);
  logMessage("no line end");
  logMessage("[T] caf\xc3\xa9 $HOME \"q\"\n");
  logError("[T] broken %s\n", "thing");
  std::string err = GetCapturedStderr();
  std::string out = GetCapturedStdout();
  // Standard output keeps the prefixed lines, and the system log none of
  // its prefixes.
  EXPECT_EQ(countOf(out, "+"), 6) << out;
  // The plus sign right after "no line end" belongs to what is printed next: standard output gets
  // no newline added, while the system log still shows the message as an entry of its own.
  EXPECT_NE(stripLogPrefixes(out).find("[T] first 1\nno line end+"), std::string::npos) << out;
  EXPECT_NE(stripLogPrefixes(out).find("[T] broken thing\n"), std::string::npos) << out;
  // One logError call makes three entries, its text between two rows of 43 asterisks. With the
  // three plain messages that gives six, the number of plus signs counted above.
  std::vector<std::string> expected = {"[T] first 1", "no line end", "[T] caf\xc3\xa9 $HOME \"q\"",
                                       std::string(43, '*'), "[T] broken thing", std::string(43, '*')};
  EXPECT_EQ(systemLogLines(err), expected) << err;
}

TEST(MacLogging, AMessageThatIsNotUtf8StillReachesTheSystemLog) {
  CaptureStdout();
  CaptureStderr();
  // 0xE9 would open a three-byte UTF-8 sequence, but a space follows it, so the text as a whole is
  // not valid UTF-8.
  logMessage("[T] latin \xe9 byte\n");
  std::string err = GetCapturedStderr();
  GetCapturedStdout();
  // Shown as the Latin-1 character of the byte.
  EXPECT_EQ(systemLogLines(err), std::vector<std::string>{"[T] latin \xc3\xa9 byte"}) << err;
}

TEST(MacPrograms, TheJreHomeLiesInContentsHome) {
  std::string jre = makeScratchFolder();
  std::string home = jre + "/Contents/Home/bin";
  ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
  writeFile(home + "/java", "#!/bin/sh\n");
  writeFile(home + "/unpack200", "#!/bin/sh\n");
  CaptureStdout();
  char* java = getJavaExecutable(jre.c_str());
  char* unpack200 = getUnpack200Executable(jre.c_str());
  std::string out = GetCapturedStdout();
  EXPECT_EQ(std::string(java), home + "/java");
  EXPECT_EQ(std::string(unpack200), home + "/unpack200");
  // Looking java up also has to leave it with mode 0777, whatever mode the file was written with.
  EXPECT_EQ(modeOf(home + "/java"), 0777);
  EXPECT_NE(out.find("[Locating UP200] " + jre + "/Contents/Home/bin\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Locating UP200] Result is " + home + "/unpack200\n"), std::string::npos) << out;
  // Both paths are handed over as malloc memory that the caller frees.
  free(java);
  free(unpack200);
  removeTree(jre);
}

TEST(MacSharedDirectory, AllUsersIsTheSystemLibraryFolder) {
  CaptureStdout();
  char* dir = locateSharedDirectory("perm_all");
  GetCapturedStdout();
  EXPECT_STREQ(dir, "/Library/Application Support");
  free(dir);
}

// The user's own shared directory is made one level deep: what the test
// made of it, it removes again.
TEST(MacSharedDirectory, EveryOtherTypeIsTheHomeLibraryFolder) {
  // The expected home comes from the password database, so the HOME variable has no say in it.
  std::string home = getpwuid(getuid())->pw_dir;
  std::string library = home + "/Library";
  std::string support = library + "/Application Support";
  // Noted before the first call, because the calls create the folder; the clean-up below must not
  // touch what the user already had.
  bool hadLibrary = pathExists(library);
  bool hadSupport = pathExists(support);
  if (!hadLibrary) {
    ASSERT_EQ(mkdir(library.c_str(), 0755), 0);
  }
  for (const char* type : {"perm_user", "", "temp"}) {
    CaptureStdout();
    char* dir = locateSharedDirectory(type);
    std::string out = stripLogPrefixes(GetCapturedStdout());
    EXPECT_EQ(std::string(dir), support) << type;
    EXPECT_NE(out.find("HomeDir is " + home + "\n"), std::string::npos) << out;
    EXPECT_TRUE(pathExists(support)) << type;
    free(dir);
  }
  // The inner folder goes first, as rmdir removes only empty directories. For the same reason a
  // folder that something else has filled meanwhile stays.
  if (!hadSupport) rmdir(support.c_str());
  if (!hadLibrary) rmdir(library.c_str());
}

// Gives each test one scratch folder and a second one under /dev/shm, which is usually a separate
// memory file system, so that a rename between the two fails.
class MacRename : public testing::Test {
 public:
  void SetUp() override {
    scratch = makeScratchFolder();
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char other[] = "/dev/shm/coremac-XXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    elsewhere = other;
  }
  void TearDown() override {
    removeTree(scratch);
    removeTree(elsewhere);
  }
  std::string scratch;
  std::string elsewhere;  // another file system than scratch
};

TEST_F(MacRename, TheFileManagerMovesWhatRenameCannot) {
  struct stat a, b;
  ASSERT_EQ(stat(scratch.c_str(), &a), 0);
  ASSERT_EQ(stat(elsewhere.c_str(), &b), 0);
  // Within one file system the plain rename would succeed and the file manager would never be
  // asked, so there would be nothing to test.
  if (a.st_dev == b.st_dev) {
    GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  }
  std::string from = scratch + "/from dir";
  std::string to = elsewhere + "/to dir";
  ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((from + "/sub").c_str(), 0755), 0);
  // A file inside a subfolder shows that the whole tree is moved, not just the top folder.
  writeFile(from + "/sub/f", "f");
  CaptureStdout();
  doRename(from.c_str(), to.c_str());
  std::string out = stripLogPrefixes(GetCapturedStdout());
  std::string pair = "'" + from + "' to '" + to + "'";
  // 18 is EXDEV on Linux, the error for a rename across file systems. It appears once because the
  // file manager's move succeeds right after the first failure, so no further attempt is made.
  EXPECT_EQ(countOf(out, "[Rename] Could not rename " + pair + " [18]\n"), 1) << out;
  // The last message quotes the source alone, so pair is cut at its first " to ". The spaces in
  // the folder names "from dir" and "to dir" do not form that separator.
  EXPECT_NE(out.find("[Rename] Could not rename " + pair + " [18]\n[Rename] OSX Rename worked.\n[Rename] File " +
                     pair.substr(0, pair.find(" to ")) + " renamed to '" + to + "'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(countOf(out, "Can do no better than a copy"), 0);
  EXPECT_FALSE(pathExists(from));
  EXPECT_EQ(readFile(to + "/sub/f"), "f");
}

TEST_F(MacRename, AFailedMoveIsWrittenToTheSystemLogAloneAndTheCopyFollows) {
  // An immutable folder can be neither renamed nor moved, only read.
  std::string from = scratch + "/from";
  std::string to = scratch + "/to";
  ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
  writeFile(from + "/f", "new");
  if (system(("chattr +i '" + from + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no immutable folders here";
  }
  CaptureStdout();
  CaptureStderr();
  doRename(from.c_str(), to.c_str());
  std::string err = GetCapturedStderr();
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_EQ(system(("chattr -i '" + from + "'").c_str()), 0);
  EXPECT_EQ(countOf(out, "[Rename] Could not rename '" + from + "' to '" + to + "' [1]\n"), 10) << out;
  EXPECT_EQ(countOf(out, "Unable to move item"), 0) << out;
  EXPECT_EQ(countOf(out, "OSX Rename worked"), 0) << out;
  int moveFailures = 0;
  for (const std::string& line : systemLogLines(err)) {
    if (line.rfind("[Rename] Unable to move item: ", 0) == 0 && line.size() > strlen("[Rename] Unable to move item: ")) {
      moveFailures++;
    }
  }
  EXPECT_EQ(moveFailures, 10) << err;
  EXPECT_NE(out.find("[Rename] Copied " + from + " to " + to + "\n"), std::string::npos) << out;
  EXPECT_EQ(readFile(to + "/f"), "new");
  EXPECT_NE(out.find("[Rename] Could not remove " + from + "\n"), std::string::npos) << out;  // still immutable
}
