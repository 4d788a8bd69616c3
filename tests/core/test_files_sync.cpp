// A component is brought to disk before it takes its name, and its folder
// after: this program's own fsync records what was synced, in order.
#include "core/commit.h"
#include "core/files.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

std::vector<std::string> synced;

}  // namespace

int fsync(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  synced.push_back(n < 0 ? "?" : std::string(path, (size_t)n));
  return (int)syscall(SYS_fsync, fd);
}

namespace {

size_t positionOf(const std::string& path) {
  return (size_t)(std::find(synced.begin(), synced.end(), path) - synced.begin());
}

TEST(CoreFilesSync, AComponentIsOnDiskBeforeItTakesItsName) {
  std::string scratch = makeScratchFolder();
  std::string from = scratch + "/SkelvaneTemp-1-2-app", to = scratch + "/Skelvane-JRE-17-complete";
  ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((from + "/lib").c_str(), 0755), 0);
  writeFile(from + "/release", "17");
  writeFile(from + "/lib/modules", std::string(100000, 'm'));
  ASSERT_EQ(symlink("lib/modules", (from + "/link").c_str()), 0);
  synced.clear();
  testing::internal::CaptureStdout();
  doRename(from.c_str(), to.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(pathExists(to + "/lib/modules"));
  // Every file and folder of the component under its temp name, then the
  // folder that holds its new name.
  for (const std::string& p : {from + "/release", from + "/lib/modules", from + "/lib", from}) {
    EXPECT_LT(positionOf(p), positionOf(scratch)) << p;
  }
  EXPECT_EQ(positionOf(scratch), synced.size() - 1);
  EXPECT_EQ(positionOf(from + "/link"), synced.size());  // a link is no file of its own
  removeTree(scratch);
}

TEST(CoreFilesSync, ACopyIsOnDiskBeforeItTakesItsName) {
  std::string scratch = makeScratchFolder();
  writeFile(scratch + "/java", "#!/bin/sh\n");
  synced.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(copyFileWithMode((scratch + "/java").c_str(), (scratch + "/App").c_str(), 0755), 0);
  testing::internal::GetCapturedStdout();
  // The copy under its temp name, then the folder that holds its new name.
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_EQ(synced[0].rfind(scratch + "/App.skcopy-", 0), 0u) << synced[0];
  EXPECT_EQ(synced[1], scratch);
  removeTree(scratch);
}

void nameTestTemp(char* name, size_t size, const char* destination, int n, void*) {
  snprintf(name, size, "%s.part-%d", destination, n);
}

TEST(CoreFilesSync, ASiblingTempIsOnDiskBeforeItTakesItsName) {
  std::string scratch = makeScratchFolder();
  std::string file = scratch + "/Skelvane-JRE-version.txt";
  writeFile(file, "old", 0600);
  synced.clear();
  char* temp = nullptr;
  FILE* out = createSiblingTemp(file.c_str(), nameTestTemp, nullptr, 4, 0600, false, &temp);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::string(temp), file + ".part-1");
  fputs("17", out);
  const mode_t whole = 0644;
  EXPECT_EQ(placeSiblingTemp(out, temp, file.c_str(), &whole), 0);
  // The temp, under its own name, then the folder that holds the new name.
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_EQ(synced[0], file + ".part-1");
  EXPECT_EQ(synced[1], scratch);
  EXPECT_EQ(readFile(file), "17");
  EXPECT_EQ(modeOf(file), 0644);
  EXPECT_EQ(folderEntryNames(scratch), std::vector<std::string>{"Skelvane-JRE-version.txt"});
  removeTree(scratch);
}

TEST(CoreFilesSync, ASiblingTempPassesOverTakenNamesAndLeavesNothingWhenItFails) {
  std::string scratch = makeScratchFolder();
  std::string file = scratch + "/App";
  // A link planted at the first name is never opened: the second is used.
  writeFile(scratch + "/target", "kept");
  ASSERT_EQ(symlink("target", (file + ".part-1").c_str()), 0);
  char* temp = nullptr;
  FILE* out = createSiblingTemp(file.c_str(), nameTestTemp, nullptr, 2, 0600, false, &temp);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(temp), file + ".part-2");
  // A folder at the destination: the rename fails, the temp goes.
  ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
  writeFile(file + "/inside", "x");
  fputs("new", out);
  EXPECT_NE(placeSiblingTemp(out, temp, file.c_str(), nullptr), 0);
  EXPECT_FALSE(pathExists(file + ".part-2"));
  EXPECT_EQ(readFile(scratch + "/target"), "kept");
  // Every name taken: none is made, and errno says why.
  writeFile(file + ".part-2", "");
  errno = 0;
  EXPECT_EQ(createSiblingTemp(file.c_str(), nameTestTemp, nullptr, 2, 0600, false, &temp), nullptr);
  EXPECT_EQ(errno, EEXIST);
  // A temp that does not take the name is removed.
  out = createSiblingTemp((scratch + "/other").c_str(), nameTestTemp, nullptr, 2, 0600, false, &temp);
  ASSERT_NE(out, nullptr);
  dropSiblingTemp(out, temp);
  EXPECT_FALSE(pathExists(scratch + "/other.part-1"));
  EXPECT_FALSE(pathExists(scratch + "/other"));
  removeTree(scratch);
}

TEST(CoreFilesSync, AComponentInPlaceIsNotSyncedFirst) {
  // The name is looked at before the tree is synced: a copy that is then
  // removed costs no fsync.
  std::string scratch = makeScratchFolder();
  std::string from = scratch + "/SkelvaneTemp-1-2-app", to = scratch + "/Skelvane-JRE-17-complete";
  ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(to.c_str(), 0755), 0);
  writeFile(from + "/release", "17");
  synced.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(doRename(from.c_str(), to.c_str()), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(pathExists(from));
  EXPECT_EQ(synced, std::vector<std::string>{});
  removeTree(scratch);
}

}  // namespace
