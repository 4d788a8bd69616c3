// The last defence against a link planted in a target folder that others
// may write: the no-follow open of an extracted file. This program's own
// lstat lets the link appear right after each check has looked (it plants
// the link and still answers that nothing is there), so only the open can
// refuse it.
#include "formats/archive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/testfiles.h"

namespace {

// The path whose first look plants a link there to `plantTarget`; every
// later look at it answers "no such file", as a check made just before the
// link appeared would.
std::string plantAt, plantTarget;
bool planted = false;

}  // namespace

int lstat(const char* path, struct stat* info) {
  if (!plantAt.empty() && plantAt == path) {
    if (!planted) {
      planted = symlink(plantTarget.c_str(), path) == 0;
    }
    errno = ENOENT;
    return -1;
  }
  return fstatat(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}

namespace {

std::string field(const std::string& text) { return text + std::string(1, '\0'); }

std::string fileEntry(const std::string& path, const std::string& data) {
  return field("3") + field(path) + field(std::to_string(data.size())) + data;
}

TEST(ArchiveRace, ALinkPlantedAfterTheCheckIsRefusedByTheOpen) {
  struct Case {
    const char* entry;    // the extracted file
    const char* planted;  // where the link appears, below the target
    const char* pointsTo; // below the test folder
  } cases[] = {
      {"lzma64", "lzma64", "outside/private"},
      {"lib/modules", "lib", "outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    char pattern[] = "/tmp/archive-race-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern, target = root + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/outside").c_str(), 0700), 0);
    writeFile(root + "/outside/private", "secret");
    ASSERT_EQ(chmod((root + "/outside/private").c_str(), 0600), 0);
    std::string archive = root + "/tail.bin";
    writeFile(archive, fileEntry(c.entry, "planted bytes") + fileEntry("last", "end"));

    plantAt = target + "/" + c.planted;
    plantTarget = root + "/" + c.pointsTo;
    planted = false;
    FILE* stream = fopen(archive.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; i++) EXPECT_EQ(extractArchiveFileIgnoreSignature(NULL, NULL, target.c_str(), stream, NULL), 0);
    std::string out = testing::internal::GetCapturedStdout();
    fclose(stream);
    plantAt.clear();

    EXPECT_TRUE(planted);
    EXPECT_NE(out.find(std::string("[ExtractArchiveFile] Refusing ") + c.entry +
                       ": the path leads through a symbolic link\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile(root + "/outside/private"), "secret");
    EXPECT_EQ(modeOf(root + "/outside/private"), 0600);
    EXPECT_EQ(modeOf(root + "/outside"), 0700);
    struct stat st;
    EXPECT_NE(stat((root + "/outside/modules").c_str(), &st), 0);
    EXPECT_EQ(readFile(target + "/last"), "end");  // the entry behind is read in step
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
  }
}

}  // namespace
