// An exit on a second thread during a commit: the folder is either
// removed or renamed whole, never both (commit_probe).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/commit.h"
#include "tests/core/testsupport.h"

extern char** environ;

namespace {

enum { FILE_COUNT = 200, FILE_SIZE = 4096 };

// The probe's exit status, with its output dropped; its id in *pid.
int runProbe(const std::string& master, long delayMicros, pid_t* pid) {
  std::string delay = std::to_string(delayMicros);
  const char* argv[] = {COMMIT_PROBE_PATH, master.c_str(), delay.c_str(), NULL};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  int started = posix_spawn(pid, COMMIT_PROBE_PATH, &actions, NULL, (char* const*)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(*pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Entries of a folder and whether each is a whole file.
int wholeFiles(const std::string& folder, int* entries) {
  *entries = 0;
  int whole = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == NULL) return 0;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    ++*entries;
    struct stat st;
    if (stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == FILE_SIZE) whole++;
  }
  closedir(dir);
  return whole;
}

TEST(CommitRace, AFolderIsEitherRemovedOrRenamedWhole) {
  // The delays spread the exit over the whole commit: before, during the
  // sync and the rename, after (on a slow machine the delays go on growing
  // until one falls after the commit).
  int renamed = 0, removed = 0;
  for (int i = 0; (i < 60 || renamed == 0) && i < 400; i++) {
    std::string master = makeScratchFolder();
    long delay = (long)i * 400;
    pid_t pid = 0;
    ASSERT_EQ(runProbe(master, delay, &pid), 3) << delay;
    std::string final = master + "/Skelvane-Probe-1-complete";
    std::string temp = master + "/SkelvaneTemp-1-2-" + std::to_string(pid) + "x1-app";
    // An exit while the run thread still fills the folder may leave it
    // behind; it is then held by no one, and the next run's sweep takes it.
    testing::internal::CaptureStdout();
    removeDeadTemps(master.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(pathExists(temp)) << "delay " << delay;
    if (pathExists(final)) {
      int entries = 0;
      EXPECT_EQ(wholeFiles(final, &entries), FILE_COUNT) << "delay " << delay;
      EXPECT_EQ(entries, FILE_COUNT) << "delay " << delay;
      renamed++;
    } else {
      removed++;
    }
    removeTree(master);
  }
  // Both outcomes were met, so the exit did fall on either side.
  EXPECT_GT(renamed, 0);
  EXPECT_GT(removed, 0);
}

}  // namespace
