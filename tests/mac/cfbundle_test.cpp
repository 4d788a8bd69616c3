// The CoreFoundation bundle stand-ins: which folders make a bundle, which
// executable they name, and loading it with dlopen.
#include "mac/compat/cfbundle.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/testsupport.h"

namespace {

CFURLRef urlOf(const std::string& path) {
  return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, (const UInt8*)path.data(),
                                                 (CFIndex)path.size(), true);
}

std::string plistNaming(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleName</key>\n\t<string>Other</string>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>" + value + "</string>\n</dict>\n</plist>\n";
}

struct BundleCase {
  const char* name;
  const char* plist;                 // Info.plist's text; NULL for none
  const char* plistValue;            // or a plist naming this executable
  std::vector<std::string> library;  // entries of Contents/MacOS that are a loadable library
  std::vector<std::string> other;    // entries of Contents/MacOS holding text
  std::vector<std::string> dangling; // entries of Contents/MacOS that are links to nothing
  const char* expectedExecutable;    // NULL: no bundle object
  bool loads;
};

// Cases show their names in test output.
void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.name; }

class CompatBundleTest : public ::testing::TestWithParam<BundleCase> {
 protected:
  void SetUp() override { scratch_ = makeScratchFolder(); }
  void TearDown() override { removeTree(scratch_); }
  std::string scratch_;
};

TEST_P(CompatBundleTest, CreatesAndLoads) {
  const BundleCase& c = GetParam();
  std::string bundle = scratch_ + "/Skelvane-J-5-complete.plugin";
  std::string macos = bundle + "/Contents/MacOS";
  ASSERT_EQ(system(("mkdir -p '" + macos + "'").c_str()), 0);
  if (c.plist != NULL) {
    writeFile(bundle + "/Contents/Info.plist", c.plist);
  }
  if (c.plistValue != NULL) {
    writeFile(bundle + "/Contents/Info.plist", plistNaming(c.plistValue));
  }
  // A fresh copy per case: dlopen knows a library by its file.
  std::string library = readFile(TEST_FIXTURE_LIBRARY);
  ASSERT_FALSE(library.empty());
  for (const std::string& entry : c.library) {
    writeFile(macos + "/" + entry, library, 0755);
  }
  for (const std::string& entry : c.other) {
    writeFile(macos + "/" + entry, "not a library", 0755);
  }
  for (const std::string& entry : c.dangling) {
    ASSERT_EQ(symlink((scratch_ + "/missing/libnpjp2.dylib").c_str(), (macos + "/" + entry).c_str()), 0);
  }
  // An executable outside Contents/MacOS that a bad name could reach.
  writeFile(bundle + "/Contents/Outside", library, 0755);

  CFBundleRef created = CFBundleCreate(kCFAllocatorDefault, urlOf(bundle));
  if (c.expectedExecutable == NULL) {
    EXPECT_EQ(created, nullptr);
    return;
  }
  ASSERT_NE(created, nullptr);
  CFErrorRef error = NULL;
  Boolean loaded = CFBundleLoadExecutableAndReturnError(created, &error);
  std::string executable = macos + "/" + c.expectedExecutable;
  void* already = dlopen(executable.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (c.loads) {
    EXPECT_TRUE(loaded);
    EXPECT_EQ(error, nullptr);
    EXPECT_NE(already, nullptr) << executable << " is not loaded";
  } else {
    EXPECT_FALSE(loaded);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(compatErrorText(error)), "");
    EXPECT_EQ(already, nullptr);
  }
  if (already != NULL) {
    dlclose(already);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompatBundleTest,
    ::testing::Values(
        BundleCase{"PlistNamesTheExecutable", NULL, "Runner", {"Runner"}, {"Other"}, {}, "Runner", true},
        BundleCase{"PlistNameWithAnEntity", NULL, "A&amp;B", {"A&B"}, {}, {}, "A&B", true},
        BundleCase{"OneEntryWithoutPlist", NULL, NULL, {"JavaAppletPlugin"}, {}, {}, "JavaAppletPlugin", true},
        BundleCase{"PlistWithoutTheKeyFallsBackToTheOneEntry", "bplist00 binary form", NULL, {"Runner"}, {}, {},
                   "Runner", true},
        BundleCase{"TwoEntriesWithoutPlist", NULL, NULL, {"Runner", "Second"}, {}, {}, NULL, false},
        BundleCase{"NoEntryWithoutPlist", NULL, NULL, {}, {}, {}, NULL, false},
        BundleCase{"NameLeavingTheFolderIsNoName", NULL, "../Outside", {}, {}, {}, NULL, false},
        BundleCase{"NamedExecutableMissing", NULL, "Runner", {}, {}, {}, "Runner", false},
        BundleCase{"ExecutableIsNoLibrary", NULL, NULL, {}, {"JavaAppletPlugin"}, {}, "JavaAppletPlugin", false},
        BundleCase{"ExecutableLinkToNothing", NULL, NULL, {}, {}, {"JavaAppletPlugin"}, "JavaAppletPlugin", false}),
    [](const ::testing::TestParamInfo<BundleCase>& info) { return std::string(info.param.name); });

TEST(CompatBundle, FolderMissingOrAFileGivesNoBundle) {
  std::string scratch = makeScratchFolder();
  writeFile(scratch + "/file.plugin", "a file");
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, urlOf(scratch + "/missing.plugin")), nullptr);
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, urlOf(scratch + "/file.plugin")), nullptr);
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, NULL), nullptr);
  EXPECT_EQ(urlOf(""), nullptr);
  CFErrorRef error = NULL;
  EXPECT_FALSE(CFBundleLoadExecutableAndReturnError(NULL, &error));
  EXPECT_NE(error, nullptr);
  removeTree(scratch);
}

TEST(CompatBundle, UrlTakesTheGivenLength) {
  // Only the first bytes of the buffer name the folder.
  std::string scratch = makeScratchFolder();
  std::string bundle = scratch + "/B.plugin";
  ASSERT_EQ(system(("mkdir -p '" + bundle + "/Contents/MacOS'").c_str()), 0);
  writeFile(bundle + "/Contents/MacOS/Runner", readFile(TEST_FIXTURE_LIBRARY), 0755);
  std::string longer = bundle + "/no-such-part";
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, (const UInt8*)longer.data(),
                                                         (CFIndex)bundle.size(), true);
  CFBundleRef created = CFBundleCreate(kCFAllocatorDefault, url);
  EXPECT_NE(created, nullptr);
  // As with CoreFoundation, the folder asked for again gives the same object,
  // also when it is spelt another way.
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, urlOf(scratch + "//B.plugin/")), created);
  removeTree(scratch);
}
}  // namespace
