#include "core/appfolders.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "testsupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// ---- shared directory ---------------------------------------------------------

class CoreSharedDirectory : public testing::Test {
 protected:
  void SetUp() override {
    struct passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    home = entry->pw_dir;
    shared = home + "/.Skelvane";
  }
  // The shared directory is left in place: end-to-end tests running at the
  // same time make their master folders in it, and removing it under them
  // would break their runs. It holds nothing of this test's.
  std::string home, shared;
};

TEST_F(CoreSharedDirectory, AllUsersIsOpt) {
  CaptureStdout();
  char* dir = locateSharedDirectory("perm_all");
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "Permanent install for all users\n");
  EXPECT_STREQ(dir, "/opt");
  free(dir);
}

TEST_F(CoreSharedDirectory, EveryOtherTypeUsesThePasswordHomeNotHOME) {
  const char* savedHome = getenv("HOME");
  std::string keep = savedHome ? savedHome : "";
  setenv("HOME", "/nonexistent-home", 1);
  struct Case {
    const char* type;
    const char* line;
  };
  const Case cases[] = {{"perm_user", "Permanent install for current user\n"},
                        {"", "Temporary install\n"},
                        {"temp", "Temporary install\n"},
                        {"PERM_ALL", "Temporary install\n"}};
  for (const Case& c : cases) {
    CaptureStdout();
    char* dir = locateSharedDirectory(c.type);
    std::string out = stripLogPrefixes(GetCapturedStdout());
    // Whether chmod lines follow depends on the state of the directory before the run, so the text
    // is cut at the first one; without one, find gives npos and the whole text is compared.
    EXPECT_EQ(out.substr(0, out.find("[ChMod]")), std::string(c.line) + "HomeDir is " + home + "\n") << c.type;
    EXPECT_EQ(std::string(dir), shared);
    EXPECT_TRUE(pathExists(shared));
    free(dir);
  }
  // HOME may have been unset, and restoring it as empty would not be the same for later tests in
  // this process.
  if (savedHome) setenv("HOME", keep.c_str(), 1);
  else unsetenv("HOME");
}

TEST(CoreSharedDirectoryDeathTest, UserWithoutPasswordEntryEnds) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "taking a user id without a password entry needs root";
  }
  uid_t unknown = 54321;
  while (getpwuid(unknown) != NULL) unknown++;
  // The statement runs in a child process, so dropping root there leaves the test program as it
  // was. Exit code 1 must come from locateSharedDirectory itself: 3 reports a failed setuid and 0
  // a call that returned.
  EXPECT_EXIT(
      {
        // The message goes to standard output; the death test reads stderr.
        dup2(2, 1);
        if (setuid(unknown) != 0) exit(3);
        locateSharedDirectory("perm_user");
        exit(0);
      },
      testing::ExitedWithCode(1), "ERROR: Unable to get shared dir!$");
}

// ---- names --------------------------------------------------------------------

TEST(CoreAppFolderNames, MakeAppFolder) {
  struct Case {
    const char* master;
    const char* name;
    const char* version;
    const char* path;
  };
  // A master ending in a slash gets no second one, and the leading zeros of a version are kept as
  // text.
  const Case cases[] = {
      {"/m", "App", "7", "/m/Skelvane-App-7-complete"},
      {"/m/", "Skelvane", "12", "/m/Skelvane-Skelvane-12-complete"},
      {"/m", "MyJRE", "00000000000", "/m/Skelvane-MyJRE-00000000000-complete"},
  };
  for (const Case& c : cases) {
    char dest[5000];
    EXPECT_EQ(makeAppFolder(dest, c.master, c.name, c.version), dest);
    EXPECT_STREQ(dest, c.path);
  }
}

TEST(CoreAppFolderNames, NamesThatLeaveTheMasterFolderAreUnsafe) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"App", true},        {"My.App", true},     {"..x", true},  {".", true},
               {"", true},           {"x..", true},        {"..", false},  {"/", false},
               {"A/../../x", false}, {"/etc", false},      {"a/b", false}, {"../JRE", false},
               {"JRE/", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(isSafeComponentName(c.name), c.safe) << c.name;
  }
}

TEST(CoreAppFolderNames, CheckName) {
  struct Case {
    const char* folder;
    const char* name;
    int sign;  // of the result; 2 means exactly -1 (malformed)
  };
  // The compared field lies between the first and second dash: "Skelvane-App-1-complete" yields
  // App, which sorts before Apq and after Ap. An empty field matches an empty name, and a folder
  // without a second dash is malformed even when the name fits.
  const Case cases[] = {
      {"Skelvane-Skelvane-5-complete", "Skelvane", 0},
      {"Skelvane-MyJRE-3-complete.plugin", "MyJRE", 0},
      {"Skelvane-Skelvane-7", "Skelvane", 0},
      {"SkelvaneTemp-777-5-app", "777", 0},
      {"Skelvane-App-1-complete", "Apq", -1},
      {"Skelvane-App-1-complete", "Ap", 1},
      {"Skelvane--1-complete", "", 0},
      {"Skelvane-App", "App", 2},
      {"nodash", "nodash", 2},
  };
  for (const Case& c : cases) {
    int result = checkAppFolderName(c.folder, c.name);
    if (c.sign == 2) {
      EXPECT_EQ(result, -1) << c.folder;
    } else {
      // Reduces the result to -1, 0 or 1, since the test fixes its sign but not its size.
      EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.folder << " vs " << c.name;
    }
  }
}

TEST(CoreAppFolderNames, PickVersion) {
  const bool narrow = sizeof(long) == 4;
  struct Case {
    const char* folder;
    long version;
  };
  // The version is the text between the second and third dash; without a third dash the result is
  // -1. Parsing behaves like strtol: blanks and a plus sign may lead, digits stop at the first
  // letter, text without digits gives 0 and huge values saturate.
  const Case cases[] = {
      {"Skelvane-Skelvane-12-complete", 12},
      {"Skelvane-Skelvane--complete", 0},
      {"Skelvane-Skelvane-7", -1},
      {"Skelvane-Skelvane", -1},
      {"SkelvaneTemp-777-5-app", 5},
      {"Skelvane-J- 42-x", 42},
      {"Skelvane-J-+8-x", 8},
      {"Skelvane-J-12abc-x", 12},
      {"Skelvane-J-abc-x", 0},
      {"Skelvane-J-00000000000-complete", 0},
      {"Skelvane-J-2147483647-complete", 2147483647L},
      // Beyond a 32-bit long the i386 build saturates.
      {"Skelvane-J-3000000000-complete", narrow ? 2147483647L : (long)3000000000LL},
      {"Skelvane-J-99999999999999999999999-complete", LONG_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pickVersionFromAppFolderName(c.folder), c.version) << c.folder;
  }
}

// ---- the master folder ----------------------------------------------------------

class CoreMaster : public testing::Test {
 protected:
  void SetUp() override { master = makeScratchFolder(); }
  void TearDown() override { removeTree(master); }
  // Returns void because ASSERT_EQ leaves the function by a plain return; a failed mkdir ends add
  // but not the calling test.
  void add(const std::vector<std::string>& names) {
    for (const std::string& n : names) ASSERT_EQ(mkdir((master + "/" + n).c_str(), 0755), 0) << n;
  }
  // The entries in the order the directory lists them.
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    DIR* dir = opendir(master.c_str());
    while (struct dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(dir);
    return names;
  }
  std::string pick(const char* name) {
    CaptureStdout();
    char* found = pickAndAllocLatestFromMaster(master.c_str(), name);
    log = stripLogPrefixes(GetCapturedStdout());
    std::string result = found ? found : "<none>";
    free(found);
    return result;
  }
  // The listing's own descriptor and the dot entries are counted too, which cancels out when two
  // counts are compared.
  int openDescriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir)) n++;
    closedir(dir);
    return n;
  }
  std::string master, log;
};

TEST_F(CoreMaster, PicksTheHighestVersionNumerically) {
  // As text, 9 would beat 12; the MyJRE folder has a higher number but another name, and the
  // remaining entries must not disturb the search.
  add({"Skelvane-Skelvane-5-complete", "Skelvane-Skelvane-12-complete", "Skelvane-Skelvane-9-complete",
       "Skelvane-MyJRE-100-complete", "SkelvaneTemp-1700000000-4-1x1-app", "logs", "SKApps"});
  EXPECT_EQ(pick("Skelvane"), "Skelvane-Skelvane-12-complete");
  EXPECT_NE(log.find("[PickFolder] Folder Skelvane-Skelvane-9-complete matches Skelvane with version 9\n"),
            std::string::npos);
  EXPECT_NE(log.find("[PickFolder] Set latest to 12 Skelvane-Skelvane-12-complete\n"), std::string::npos);
  EXPECT_EQ(pick("MyJRE"), "Skelvane-MyJRE-100-complete");
  int before = openDescriptors();
  EXPECT_EQ(pick("Other"), "<none>");
  EXPECT_EQ(log, "");
  EXPECT_EQ(openDescriptors(), before);  // the master folder was closed again
}

TEST_F(CoreMaster, MalformedAndEmptyVersions) {
  // Version -1 matches by name yet is not chosen, so a candidate has to exceed -1; the empty
  // version added next reads as 0 and wins.
  add({"Skelvane-Skelvane-7"});
  EXPECT_EQ(pick("Skelvane"), "<none>");
  EXPECT_EQ(log, "[PickFolder] Folder Skelvane-Skelvane-7 matches Skelvane with version -1\n");
  add({"Skelvane-Skelvane--complete"});
  EXPECT_EQ(pick("Skelvane"), "Skelvane-Skelvane--complete");
  add({"SkelvaneTemp-777-5-app"});
  EXPECT_EQ(pick("777"), "SkelvaneTemp-777-5-app");
}

TEST_F(CoreMaster, EqualVersionsKeepTheFirstListed) {
  // The order of a directory listing is the file system's, so the expected
  // winner is read from the listing itself.
  add({"Skelvane-MyJRE-3-complete", "Skelvane-MyJRE-3-complete.plugin", "Skelvane-MyJRE-2-complete"});
  std::string first;
  for (const std::string& n : listed()) {
    if (n.find("-3-") != std::string::npos) {
      first = n;
      break;
    }
  }
  EXPECT_EQ(pick("MyJRE"), first);
}

TEST_F(CoreMaster, SaturatedVersionsOnI386) {
  add({"Skelvane-J-3000000000-complete", "Skelvane-J-4000000000-complete"});
  std::string result = pick("J");
  if (sizeof(long) == 4) {
    // Both read as 2147483647: the first listed wins.
    EXPECT_EQ(result, listed()[0]);
  } else {
    EXPECT_EQ(result, "Skelvane-J-4000000000-complete");
  }
}

TEST_F(CoreMaster, MissingMasterGivesNothing) {
  CaptureStdout();
  EXPECT_EQ(pickAndAllocLatestFromMaster((master + "/none").c_str(), "Skelvane"), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(CoreMaster, TempFolderNamesCarryTimeAndCount) {
  add({"a", "b", "c"});
  char dest[5000];
  // The clock is read on both sides of the call, so a second that ticks over in between is still
  // in range.
  long before = (long)time(NULL);
  EXPECT_EQ(makeAppTempFolder(dest, master.c_str(), "Skelvane", "12"), dest);
  long after = (long)time(NULL);
  std::vector<std::string> m;
  std::string path = dest;
  // Group 5, before the x, is the process id; group 6, after it, is matched but not checked.
  ASSERT_TRUE(matchesPattern(path, "^(.*)/(SkelvaneTemp-([0-9]+)-([0-9]+)-([0-9]+)x([0-9]+)-app)$", &m)) << path;
  EXPECT_EQ(m[1], master);
  long seconds = std::stol(m[3]);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(m[4], "5");  // a, b, c, "." and ".."
  EXPECT_EQ(std::stol(m[5]), (long)getpid());
  // The name and version fields are the seconds and the count.
  std::string name = m[2];
  EXPECT_EQ(checkAppFolderName(name.c_str(), m[3].c_str()), 0);
  EXPECT_EQ(pickVersionFromAppFolderName(name.c_str()), 5);

  // A missing master has not even the dot entries, so the count is 0 rather than 2.
  makeAppTempFolder(dest, (master + "/none").c_str(), "x", "y");
  EXPECT_TRUE(matchesPattern(dest, "^.*/none/SkelvaneTemp-[0-9]+-0-[0-9]+x[0-9]+-app$"))
      << dest;
}

TEST_F(CoreMaster, TempFolderNamesNeverRepeat) {
  // Many calls within the same second and with the same entry count, in
  // this process and in others started at the same moment.
  std::set<std::string> names;
  const int perProcess = 50;
  for (int i = 0; i < perProcess; i++) {
    char dest[5000];
    makeAppTempFolder(dest, master.c_str(), "Skelvane", "1");
    names.insert(dest);
  }
  EXPECT_EQ(names.size(), (size_t)perProcess);

  const int children = 4;
  int pipes[children][2];
  pid_t pids[children];
  for (int c = 0; c < children; c++) {
    ASSERT_EQ(pipe(pipes[c]), 0);
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    // The child must leave through _exit: returning would run the rest of the test program a
    // second time, and exit would run its exit handlers and flush its inherited output.
    if (pids[c] == 0) {
      close(pipes[c][0]);
      for (int i = 0; i < perProcess; i++) {
        char dest[5000];
        makeAppTempFolder(dest, master.c_str(), "Skelvane", "1");
        strcat(dest, "\n");
        if (write(pipes[c][1], dest, strlen(dest)) < 0) _exit(2);
      }
      _exit(0);
    }
    // Without this the parent would hold a write end itself, and its read loop would not see the
    // end of the data.
    close(pipes[c][1]);
  }
  // Each pipe is drained before waitpid, so a child blocked on a full pipe cannot keep the parent
  // waiting for good.
  for (int c = 0; c < children; c++) {
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = read(pipes[c][0], buf, sizeof buf)) > 0) text.append(buf, got);
    close(pipes[c][0]);
    int status = 0;
    waitpid(pids[c], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      names.insert(text.substr(at, end - at));
    }
  }
  // Five processes with 50 names each make 250; one repeat anywhere would make the set smaller.
  EXPECT_EQ(names.size(), (size_t)(perProcess * (children + 1)));
}

TEST_F(CoreMaster, OnlyFoldersCountAsInstalledComponents) {
  // A file or a link under a newer app folder's name is no component.
  add({"Skelvane-MyJRE-16-complete"});
  writeFile(master + "/Skelvane-MyJRE-17-complete", "not a folder");
  ASSERT_EQ(symlink((master + "/Skelvane-MyJRE-16-complete").c_str(), (master + "/Skelvane-MyJRE-18-complete").c_str()), 0);
  EXPECT_EQ(pick("MyJRE"), "Skelvane-MyJRE-16-complete");
  remove((master + "/Skelvane-MyJRE-16-complete").c_str());
  EXPECT_EQ(pick("MyJRE"), "<none>");
}

// ---- what ended runs leave behind ------------------------------------------------

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>

#include "core/commit.h"
#include "core/files.h"

class CoreDeadTemps : public CoreMaster {
 protected:
  // A child process that makes the folder held, reports on `ready` and
  // then waits until it is killed. Its id.
  pid_t childHolding(const std::string& folder) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      char made = makeHeldFolder(folder.c_str()) == 0 ? 'y' : 'n';
      if (write(ready[1], &made, 1) != 1) _exit(1);
      for (;;) pause();
    }
    char made = 0;
    EXPECT_EQ(read(ready[0], &made, 1), 1);
    EXPECT_EQ(made, 'y');
    close(ready[0]);
    close(ready[1]);
    return child;
  }
  void end(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
  }
  // The id of a process that has ended (and been reaped).
  static long endedPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, NULL, 0);
    return (long)child;
  }
  std::string sweep() {
    CaptureStdout();
    removeDeadTemps(master.c_str());
    return stripLogPrefixes(GetCapturedStdout());
  }
};

TEST_F(CoreDeadTemps, AFolderGoesOnlyOnceItsRunHasEnded) {
  std::string ended = std::to_string(endedPid());
  std::string live = master + "/SkelvaneTemp-1-2-" + ended + "x1-app";
  pid_t child = childHolding(live);
  writeFile(live + "/part", "half a JRE");
  // Held by no lock: one of a run that has ended, one whose name gives no
  // run and that is old, and entries that stay: one of a running process
  // (an older wrapper takes no lock), one without a run that is new, and
  // an entry that is no folder.
  add({"SkelvaneTemp-1-2-" + ended + "x2-app", "SkelvaneTemp-1-2-app",
       "SkelvaneTemp-1-3-" + std::to_string(getpid()) + "x1-app", "SkelvaneTemp-1-4-app"});
  struct timeval old[2] = {{time(NULL) - 7200, 0}, {time(NULL) - 7200, 0}};
  ASSERT_EQ(utimes((master + "/SkelvaneTemp-1-2-app").c_str(), old), 0);
  writeFile(master + "/SkelvaneTemp-1-5-app", "a file");
  add({"Skelvane-MyJRE-17-complete"});
  std::string out = sweep();
  EXPECT_EQ(countOf(out, "[Extractor] Removing "), 2) << out;
  EXPECT_NE(out.find("[Extractor] Removing " + master + "/SkelvaneTemp-1-2-" + ended +
                     "x2-app, left by a run that has ended\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Extractor] Removing " + master + "/SkelvaneTemp-1-2-app, left by a run that has ended\n"),
            std::string::npos) << out;
  EXPECT_EQ(readFile(live + "/part"), "half a JRE");
  end(child);
  out = sweep();
  EXPECT_EQ(out.find("[Extractor] Removing " + live + ", left by a run that has ended\n"), 0u) << out;
  EXPECT_NE(out.find("Deleting FILE " + live + "/part\n"), std::string::npos) << out;
  EXPECT_EQ(folderEntryNames(master),
            (std::vector<std::string>{"Skelvane-MyJRE-17-complete", "SkelvaneTemp-1-3-" + std::to_string(getpid()) + "x1-app",
                                      "SkelvaneTemp-1-4-app", "SkelvaneTemp-1-5-app"}));
}

TEST_F(CoreDeadTemps, ThisProcessKeepsWhatItHolds) {
  std::string mine = master + "/SkelvaneTemp-1-2-3x1-app";
  ASSERT_EQ(makeHeldFolder(mine.c_str()), 0);
  EXPECT_EQ(makeHeldFolder(mine.c_str()), -1);  // a temp folder is always new
  EXPECT_EQ(errno, EEXIST);
  sweep();
  EXPECT_TRUE(pathExists(mine));
}

TEST_F(CoreDeadTemps, ACopyCutShortGoesFromTheInstalledBin) {
  // A java copy that a killed run left in an installed JRE's bin, beside
  // one that a live run is writing (it waits for the rest of its source).
  std::string bin = master + "/Skelvane-MyJRE-17-complete/bin";
  ASSERT_EQ(mkdir((master + "/Skelvane-MyJRE-17-complete").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  std::string ended = bin + "/App.skcopy-" + std::to_string(endedPid()) + "-1";
  writeFile(ended, "cut short");
  // Held by no lock but named by a running process: it stays.
  std::string running = bin + "/Mine.skcopy-" + std::to_string(getpid()) + "-1";
  writeFile(running, "an older wrapper's");
  std::string fifo = master + "/source";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t child = fork();
  if (child == 0) {
    _exit(copyFileWithMode(fifo.c_str(), (bin + "/Other").c_str(), 0755));
  }
  int feed = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  ASSERT_EQ(write(feed, "#!", 2), 2);
  std::string writing = bin + "/Other.skcopy-" + std::to_string(child) + "-1";
  for (int i = 0; i < 500 && !pathExists(writing); i++) millisleep(10);
  ASSERT_TRUE(pathExists(writing));
  std::string out = sweep();
  EXPECT_EQ(out, "[Extractor] Removing " + ended + ", left by a run that has ended\n");
  EXPECT_TRUE(pathExists(writing));
  end(child);
  close(feed);
  out = sweep();
  EXPECT_EQ(out, "[Extractor] Removing " + writing + ", left by a run that has ended\n");
  EXPECT_EQ(folderEntryNames(bin), std::vector<std::string>{"Mine.skcopy-" + std::to_string(getpid()) + "-1"});
}
