// The start-up flow's helpers: bounded property adds, the silent and
// placeholder tests, the system-JRE path handling and the version file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extractor/jresetup.h"
#include "extractor/launchprops.h"
#include "extractor/startup.h"
#include "formats/propsbuffer.h"

namespace {

// Splits a property block at its zero bytes into names and values in turn. propsLen does not count
// the closing zero, so the last entry is taken when i reaches the length.
std::vector<std::string> entries(const char* block) {
  std::vector<std::string> out;
  int length = propsLen(block);
  int start = 0;
  for (int i = 0; i <= length; i++) {
    if (i == length || block[i] == '\0') {
      out.push_back(std::string(block + start, block + i));
      start = i + 1;
    }
  }
  // For an empty block the loop has pushed one empty string, which is no entry.
  if (length == 0) out.clear();
  return out;
}

// ---- property room --------------------------------------------------------

struct RoomCase {
  const char* existing;  // a value already in the block, or NULL
  const char* name;
  const char* value;
  // The size told to addPropertyChecked; the real buffer is longer, so that writing past this size
  // can be seen.
  size_t capacity;
  bool added;
};

// The short cases sit right on the limit: after the existing property, 11 + 8 + 1 + 1 + 2 = 23
// bytes. The long pair needs 11 + 11 + 1 + 10 + 2 = 35, so 40 is enough and 30 is not. An empty
// value needs as much room as a one-character value because a placeholder byte is stored.
TEST(PropertyRoom, AddsExactlyWhenTheWholePropertyFits) {
  // Empty block: "skstat_n" 0 "v" 0 0 takes 12 bytes. After "skstat_a" 0 "x"
  // (used length 10) the next key starts at 11, so 23 bytes are needed.
  const RoomCase cases[] = {
      {NULL, "n", "v", 12, true},   {NULL, "n", "v", 11, false},
      {NULL, "n", "", 12, true},    {NULL, "n", "", 11, false},  // 0x04 stands for ""
      {"x", "n", "v", 23, true},    {"x", "n", "v", 22, false},
      {"x", "name", "long value", 40, true}, {"x", "name", "long value", 30, false},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(std::string(c.existing ? c.existing : "-") + " " + c.name + "=" + c.value +
                 " in " + std::to_string(c.capacity));
    std::vector<char> block(c.capacity + 32, 0);
    for (size_t i = c.capacity; i < block.size(); i++) block[i] = (char)0xAA;  // canary
    if (c.existing) {
      // The existing property must fit even in the refused cases, otherwise the refusal would not
      // be about the second property.
      ASSERT_TRUE(addPropertyChecked(block.data(), c.capacity, true, "a", c.existing));
    }
    // Copied after the first add, so a refused second add is compared with the block just before
    // it: not even part of a name may have been written.
    std::vector<char> before(block);
    EXPECT_EQ(c.added, addPropertyChecked(block.data(), c.capacity, true, c.name, c.value));
    for (size_t i = c.capacity; i < block.size(); i++) ASSERT_EQ((char)0xAA, block[i]) << i;
    if (!c.added) {
      EXPECT_EQ(before, block);
    } else {
      std::vector<std::string> e = entries(block.data());
      ASSERT_GE(e.size(), 2u);
      // The new property is appended, so its name and value are the last two entries whether or
      // not another came first.
      EXPECT_EQ(std::string("skstat_") + c.name, e[e.size() - 2]);
      EXPECT_EQ(c.value[0] ? std::string(c.value) : std::string("\x04"), e.back());
    }
  }
}

// The flag picks the prefix: false gives skdyna_, true gives skstat_. Entries stay in the order of
// the calls, without sorting or grouping by prefix.
TEST(PropertyRoom, DynamicPrefixAndOrderKept) {
  std::vector<char> block(200, 0);
  ASSERT_TRUE(addPropertyChecked(block.data(), block.size(), false, "update_url", "http://h/"));
  ASSERT_TRUE(addPropertyChecked(block.data(), block.size(), true, "app_name", "A"));
  std::vector<std::string> expected = {"skdyna_update_url", "http://h/", "skstat_app_name", "A"};
  EXPECT_EQ(expected, entries(block.data()));
}

// ---- silent parameter and placeholder URL ---------------------------------

TEST(Silent, MatchesOnlyAWholeArgument) {
  char a0[] = "-q", a1[] = "", a2[] = "SKPREPARE_FOR_LAUNCH_ONLY", a3[] = "-quiet";
  char* args[] = {a0, a1, a2, a3};
  // The count limits how many arguments are looked at: "-quiet" is the fourth, so it is missed
  // with 3 and found with 4. The comparison takes case into account, and "-q" has to equal an
  // argument, not just begin one.
  struct { const char* parameter; int count; bool silent; } cases[] = {
      {NULL, 4, false}, {"", 4, false},  // an empty parameter never matches the empty argument
      {"-q", 4, true},  {"-q", 0, false}, {"-quiet", 3, false}, {"-quiet", 4, true},
      {"-Q", 4, false}, {"SKPREPARE_FOR_LAUNCH_ONLY", 4, true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.silent, isSilent(c.parameter, c.count, args))
        << (c.parameter ? c.parameter : "NULL") << " " << c.count;
  }
}

TEST(PlaceholderUrl, IsAnEighteenCharacterPrefix) {
  // Pins the length that the cases below rely on: the 17-character URL is one short of the prefix
  // and must pass as a real one.
  ASSERT_EQ(18u, strlen(PLACEHOLDER_UPDATE_URL));
  struct { const char* url; bool invalid; } cases[] = {
      {NULL, false},
      {"", false},
      {PLACEHOLDER_UPDATE_URL, true},
      {PLACEHOLDER_UPDATE_URL "/", true},
      {PLACEHOLDER_UPDATE_URL "anything", true},
      {"http://placeholde", false},
      {"http://update.example.org/", false},
  };
  for (auto& c : cases) EXPECT_EQ(c.invalid, isInvalidUpdateURL(c.url)) << (c.url ? c.url : "NULL");
}

// ---- system JRE paths -----------------------------------------------------

TEST(JreFolder, CutAtTheLastBin) {
  // The cut is made where the last "bin" starts, and a slash left at the end goes too. "bin" need
  // not be a whole folder name: "/opt/java/binaries/java" gives "/opt/java", and "/cabin" gives
  // "/ca".
  struct { const char* path; const char* folder; } cases[] = {
      {"/usr/lib/jvm/j1/jre/bin/java", "/usr/lib/jvm/j1/jre"},
      {"/opt/java/binaries/java", "/opt/java"},
      {"/usr/local/jdk/java", "/usr/local/jdk/java"},  // no "bin": stays whole
      {"/opt/bin/x/bin/java", "/opt/bin/x"},
      {"bin/java", ""},
      {"", ""},
      {"/cabin", "/ca"},
  };
  for (auto& c : cases) {
    // The path is shortened in place, so each case works on a writable copy.
    char buffer[200];
    strcpy(buffer, c.path);
    trimToJreFolder(buffer);
    EXPECT_STREQ(c.folder, buffer) << c.path;
  }
}

TEST(LinkTarget, RelativeTargetsJoinTheLinksFolder) {
  // A relative target replaces what follows the last slash of the link's path. The result is
  // joined as text, so ".." stays in it; an absolute target replaces the whole path.
  struct { const char* path; const char* target; const char* result; } cases[] = {
      {"/usr/bin/java", "/etc/alternatives/java", "/etc/alternatives/java"},
      {"/usr/bin/java", "../lib/jvm/bin/java", "/usr/bin/../lib/jvm/bin/java"},
      {"/java", "j2", "/j2"},
      {"java", "j2", "j2"},  // no folder: stays relative to the working folder
  };
  for (auto& c : cases) {
    char buffer[100];
    strcpy(buffer, c.path);
    EXPECT_TRUE(resolveLinkTarget(buffer, sizeof(buffer), c.target));
    EXPECT_STREQ(c.result, buffer);
  }
  // "/a/" and 16 more characters cannot fit in 16 bytes, and a refused target must leave the path
  // as it was. At the limit, 15 characters and the NUL fit while 16 do not.
  char small[16] = "/a/b";
  EXPECT_FALSE(resolveLinkTarget(small, sizeof(small), "0123456789abcdef"));
  EXPECT_STREQ("/a/b", small);
  EXPECT_FALSE(resolveLinkTarget(small, sizeof(small), "/0123456789abcde"));  // 16 + NUL
  EXPECT_TRUE(resolveLinkTarget(small, sizeof(small), "/0123456789abcd"));
}

// Gives each test its own temporary folder, so links made by one test cannot be met by another,
// and removes it afterwards with all its links.
class LinkChain : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/extractor-links-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
};

TEST_F(LinkChain, FollowsAbsoluteAndRelativeLinksToTheFile) {
  std::string real = dir + "/jvm/j1/bin";
  ASSERT_EQ(0, system(("mkdir -p '" + real + "' '" + dir + "/alt' '" + dir + "/usr/bin'").c_str()));
  ASSERT_EQ(0, system(("touch '" + real + "/java'").c_str()));
  // usr/bin/java -> (absolute) alt/java -> (relative) ../jvm/j1/bin/java
  ASSERT_EQ(0, symlink((dir + "/alt/java").c_str(), (dir + "/usr/bin/java").c_str()));
  // This target is relative to alt, the folder of the second link. Joined to usr/bin instead, it
  // would name a file that does not exist, which the access check below would show.
  ASSERT_EQ(0, symlink("../jvm/j1/bin/java", (dir + "/alt/java").c_str()));
  char path[JAVA_CANDIDATE_SIZE];
  strcpy(path, (dir + "/usr/bin/java").c_str());
  EXPECT_TRUE(followJavaLinks(path, sizeof(path), MAX_JAVA_LINKS));
  EXPECT_EQ(dir + "/alt/../jvm/j1/bin/java", path);
  EXPECT_EQ(0, access(path, F_OK));
  // The trimming has to cope with the ".." that following the links leaves in the path.
  trimToJreFolder(path);
  EXPECT_EQ(dir + "/alt/../jvm/j1", path);
}

// Each link leads to the other, so only the limit on followed links can end the walk, and reaching
// it is reported as false.
TEST_F(LinkChain, ACycleStopsAtTheBound) {
  ASSERT_EQ(0, symlink("b", (dir + "/a").c_str()));
  ASSERT_EQ(0, symlink("a", (dir + "/b").c_str()));
  char path[JAVA_CANDIDATE_SIZE];
  strcpy(path, (dir + "/a").c_str());
  EXPECT_FALSE(followJavaLinks(path, sizeof(path), MAX_JAVA_LINKS));
}

TEST_F(LinkChain, ChainOfExactlyTheBoundIsFollowed) {
  // java0 -> java1 -> ... -> java3 (a file): three links.
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, symlink(("java" + std::to_string(i + 1)).c_str(),
                         (dir + "/java" + std::to_string(i)).c_str()));
  }
  ASSERT_EQ(0, system(("touch '" + dir + "/java3'").c_str()));
  char path[JAVA_CANDIDATE_SIZE];
  strcpy(path, (dir + "/java0").c_str());
  EXPECT_TRUE(followJavaLinks(path, sizeof(path), 3));
  EXPECT_EQ(dir + "/java3", path);
  // The first call replaced the path with its result, so the start is set again. With a limit of 2
  // the walk gets as far as java2, which is still a link, and fails.
  strcpy(path, (dir + "/java0").c_str());
  EXPECT_FALSE(followJavaLinks(path, sizeof(path), 2));
}

// A path that cannot be read as a link ends the walk successfully, even when nothing exists there;
// whether the file is present is left to the caller.
TEST_F(LinkChain, APathThatIsNoLinkStays) {
  char path[JAVA_CANDIDATE_SIZE];
  strcpy(path, (dir + "/missing/java").c_str());
  EXPECT_TRUE(followJavaLinks(path, sizeof(path), MAX_JAVA_LINKS));
  EXPECT_EQ(dir + "/missing/java", path);
}

// ---- version file ---------------------------------------------------------

TEST(VersionFile, VersionEndsAtTheFirstLineEndOrBlank) {
  // Fifty characters are the longest version accepted; one more is refused rather than cut short.
  std::string fifty(50, '7');
  // A slash makes the version invalid only when it comes before the first blank or line end, so
  // "9/" fails and "9 /x" gives "9". An empty version still counts as valid. The 0xff byte must be
  // kept as an ordinary character, although a signed char of that value equals EOF.
  struct { std::string content; bool valid; std::string version; } cases[] = {
      {"123\n456", true, "123"}, {"12 34", true, "12"},   {"9\r\n", true, "9"},
      {" 12", true, ""},         {"\n12", true, ""},      {"", true, ""},
      {fifty, true, fifty},      {fifty + "\n", true, fifty},
      {fifty + "7", false, ""},  {"1.8.0_u\xff", true, "1.8.0_u\xff"},
      {"../../x", false, ""},    {"9/", false, ""},       {"9 /x", true, "9"},
  };
  for (auto& c : cases) {
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    fwrite(c.content.data(), 1, c.content.size(), file);
    rewind(file);
    char version[MAX_JRE_VERSION_LENGTH + 1];
    // Filled without any NUL, so the length check at the end holds only if readJreVersion has
    // terminated the string, also when it returns false.
    memset(version, 'x', sizeof(version));
    bool valid = readJreVersion(file, version);
    fclose(file);
    EXPECT_EQ(c.valid, valid) << c.content;
    if (c.valid) {
      EXPECT_EQ(c.version, version);
    }
    EXPECT_LE(strlen(version), (size_t)MAX_JRE_VERSION_LENGTH);
  }
}

}  // namespace
