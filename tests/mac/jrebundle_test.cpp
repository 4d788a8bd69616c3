// initOSXJRE on real folders: the hand-over layout shaped into the JRE
// folder and the bundle, with the shell running the commands for real.
#include "mac/jrebundle.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/core/testsupport.h"

namespace {

const std::string kJdk = TEST_JDK_HOME;

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string linkTarget(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? "<no link>" : std::string(buffer, (size_t)n);
}

void makeFolders(const std::string& path) {
  std::string so_far;
  size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    so_far = path.substr(0, at);
    mkdir(so_far.c_str(), 0755);
  }
  ASSERT_TRUE(isFolder(path)) << path;
}

// Exit code of a program run with an argument vector, its output in *out.
int runProgram(const std::vector<std::string>& argv, std::string* out) {
  std::string command;
  for (const std::string& word : argv) {
    std::string quoted = "'";
    for (char c : word) {
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    command += quoted + "' ";
  }
  command += "2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[512];
  size_t n;
  out->clear();
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    out->append(chunk, n);
  }
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InitOsxJreTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = makeScratchFolder(); }
  void TearDown() override { removeTree(scratch_); }

  // Runs initOSXJRE on bundle, from a working folder of its own, and gives
  // the lines it logged.
  std::string shape(const std::string& bundle) {
    std::string logPath = scratch_ + "/log";
    std::string work = scratch_ + "/work";
    mkdir(work.c_str(), 0755);
    char saved[PATH_MAX];
    EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
    EXPECT_EQ(chdir(work.c_str()), 0);
    setFileToLogTo(fopen(logPath.c_str(), "w"));
    std::vector<char> path(bundle.begin(), bundle.end());
    path.push_back('\0');
    initOSXJRE(path.data());
    fclose(fileToLogTo);
    setFileToLogTo(nullptr);
    EXPECT_EQ(chdir(saved), 0);
    return stripLogPrefixes(readFile(logPath));
  }

  // The hand-over layout: a home with bin/java (the JDK's), a release file,
  // lib/libnpjp2.dylib, the bundle's executable and its description file.
  void makeHandOver(const std::string& bundle) {
    makeFolders(bundle + "/Contents/Home/bin");
    makeFolders(bundle + "/Contents/Home/lib");
    makeFolders(bundle + "/Contents/MacOS");
    ASSERT_EQ(symlink((kJdk + "/bin/java").c_str(), (bundle + "/Contents/Home/bin/java").c_str()), 0);
    writeFile(bundle + "/Contents/Home/release", "JAVA_VERSION=\"17\"\n");
    writeFile(bundle + "/Contents/Home/lib/libnpjp2.dylib", "plug-in library");
    writeFile(bundle + "/Contents/MacOS/JavaAppletPlugin", "bundle executable", 0755);
    writeFile(bundle + "/Contents/Info.plist", "<plist/>\n");
  }

  std::string scratch_;
};

// The expected log of a shaping, the section lines left out.
std::string expectedCommands(const std::string& bundle) {
  std::string alias = bundle.substr(0, bundle.size() - 7);
  std::string home = bundle + "/Contents/Home";
  std::string executable = bundle + "/Contents/MacOS/JavaAppletPlugin";
  return "[OSX JRE] Alias JRE path is " + alias + "\n" +
         "[LNS] Running mv \"" + home + "\"/* \"" + alias + "\"\n" +
         "[LNS] Running rm \"" + home + "\"/.* \n" +
         "[LNS] Running rmdir \"" + home + "\"\n" +
         "[LNS] Running ln -s \"" + alias + "\" \"" + home + "\"\n" +
         "[LNS] Running rm \"" + executable + "\"\n" +
         "[LNS] Running ln -s \"" + alias + "/lib/libnpjp2.dylib\" \"" + executable + "\"\n";
}

// The log without the section frames and makeDir's chmod line.
std::string withoutSections(const std::string& log) {
  std::string result;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? log.size() : end + 1;
    if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0 || line.rfind("[ChMod]", 0) == 0) {
      continue;
    }
    result += line;
  }
  return result;
}

// Master folder names that a shell would read as more than a path.
class ShapesTheBundle : public InitOsxJreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShapesTheBundle, HomeMovesOutAndBecomesALink) {
  std::string master = scratch_ + "/" + GetParam();
  std::string bundle = master + "/Skelvane-J-5-complete.plugin";
  std::string alias = master + "/Skelvane-J-5-complete";
  makeHandOver(bundle);

  std::string log = shape(bundle);
  EXPECT_EQ(withoutSections(log), expectedCommands(bundle));
  EXPECT_EQ(countOf(log, "+++ Start: OSX JRE initialisation\n"), 1);
  EXPECT_EQ(countOf(log, "--- End: OSX JRE initialisation\n"), 1);

  // A holds the home; the bundle's home and executable link into it.
  EXPECT_TRUE(isFolder(alias));
  EXPECT_EQ(readFile(alias + "/release"), "JAVA_VERSION=\"17\"\n");
  EXPECT_EQ(readFile(alias + "/lib/libnpjp2.dylib"), "plug-in library");
  EXPECT_TRUE(isLink(bundle + "/Contents/Home"));
  EXPECT_EQ(linkTarget(bundle + "/Contents/Home"), alias);
  EXPECT_TRUE(isLink(bundle + "/Contents/MacOS/JavaAppletPlugin"));
  EXPECT_EQ(linkTarget(bundle + "/Contents/MacOS/JavaAppletPlugin"), alias + "/lib/libnpjp2.dylib");
  EXPECT_EQ(readFile(bundle + "/Contents/MacOS/JavaAppletPlugin"), "plug-in library");
  EXPECT_EQ(readFile(bundle + "/Contents/Info.plist"), "<plist/>\n");

  // java runs by both paths.
  for (const std::string& java : {alias + "/bin/java", bundle + "/Contents/Home/bin/java"}) {
    std::string out;
    EXPECT_EQ(runProgram({java, "-version"}, &out), 0) << java << ": " << out;
    EXPECT_NE(out.find("version \"17"), std::string::npos) << out;
  }
  // Nothing in a name was run: the fixture names would have made these.
  EXPECT_FALSE(pathExists(scratch_ + "/work/injected"));
  EXPECT_FALSE(pathExists(scratch_ + "/work/quoted"));
}

INSTANTIATE_TEST_SUITE_P(MasterFolders, ShapesTheBundle,
                         ::testing::Values("master", "with blanks  in it", "quote\"d \"$HOME\" $(touch injected)",
                                           "back`touch quoted`tick $1 * ?", "-leading dash 'single'"));

TEST_F(InitOsxJreTest, HomeEntriesBeginningWithADot) {
  std::string bundle = scratch_ + "/Skelvane-J-5-complete.plugin";
  std::string alias = scratch_ + "/Skelvane-J-5-complete";
  makeHandOver(bundle);
  writeFile(bundle + "/Contents/Home/.DS_Store", "view settings");
  makeFolders(bundle + "/Contents/Home/.hidden");

  std::string log = shape(bundle);
  EXPECT_EQ(withoutSections(log), expectedCommands(bundle));
  // The dot file is removed, not moved; the dot folder stays, so the home
  // cannot be removed and stays a folder.
  EXPECT_FALSE(pathExists(bundle + "/Contents/Home/.DS_Store"));
  EXPECT_FALSE(pathExists(alias + "/.DS_Store"));
  EXPECT_FALSE(pathExists(alias + "/.hidden"));
  EXPECT_TRUE(isFolder(bundle + "/Contents/Home"));
  EXPECT_TRUE(isFolder(bundle + "/Contents/Home/.hidden"));
  EXPECT_TRUE(pathExists(alias + "/bin/java"));
  // The steps after it still run.
  EXPECT_EQ(linkTarget(bundle + "/Contents/MacOS/JavaAppletPlugin"), alias + "/lib/libnpjp2.dylib");
}

TEST_F(InitOsxJreTest, OnlyADotFileStillGivesTheLink) {
  std::string bundle = scratch_ + "/Skelvane-J-5-complete.plugin";
  std::string alias = scratch_ + "/Skelvane-J-5-complete";
  makeHandOver(bundle);
  writeFile(bundle + "/Contents/Home/.DS_Store", "view settings");
  shape(bundle);
  EXPECT_EQ(linkTarget(bundle + "/Contents/Home"), alias);
  EXPECT_FALSE(pathExists(alias + "/.DS_Store"));
}

TEST_F(InitOsxJreTest, PlainHomeLeavesTheBundleAndAnEmptyAlias) {
  // A JRE home at the bundle's top (no Contents): every command fails.
  std::string bundle = scratch_ + "/Skelvane-J-5-complete.plugin";
  std::string alias = scratch_ + "/Skelvane-J-5-complete";
  makeFolders(bundle + "/bin");
  makeFolders(bundle + "/lib");
  writeFile(bundle + "/release", "JAVA_VERSION=\"17\"\n");

  std::string log = shape(bundle);
  EXPECT_EQ(withoutSections(log), expectedCommands(bundle));
  EXPECT_TRUE(isFolder(alias));
  std::string out;
  EXPECT_EQ(runProgram({"ls", "-A", alias}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(runProgram({"ls", "-A", bundle}, &out), 0);
  EXPECT_EQ(out, "bin\nlib\nrelease\n");
  EXPECT_EQ(readFile(bundle + "/release"), "JAVA_VERSION=\"17\"\n");
}

TEST_F(InitOsxJreTest, PathWithoutThePluginSuffixIsRefused) {
  std::string folder = scratch_ + "/Skelvane-J-5-complete";
  makeHandOver(folder);
  std::string log = shape(folder);
  EXPECT_EQ(withoutSections(log), "[OSX JRE] [ERROR] " + folder + " is not a JRE bundle path!\n");
  EXPECT_TRUE(isFolder(folder + "/Contents/Home"));
  EXPECT_EQ(readFile(folder + "/Contents/MacOS/JavaAppletPlugin"), "bundle executable");
}
}  // namespace

// The shaping done in temp folders: the home moves into the home folder,
// the links already name the alias path where that folder goes next.
TEST_F(InitOsxJreTest, StagedShapingLinksToTheFinalAlias) {
  std::string temp = scratch_ + "/m $HOME \"q\"/SkelvaneTemp-1-2-app";
  std::string homeFolder = scratch_ + "/m $HOME \"q\"/SkelvaneTemp-1-3-app";
  std::string alias = scratch_ + "/m $HOME \"q\"/Skelvane-J-5-complete";
  makeHandOver(temp);
  writeFile(temp + "/Contents/Home/.hidden", "x");

  std::string logPath = scratch_ + "/log";
  setFileToLogTo(fopen(logPath.c_str(), "w"));
  std::vector<char> path(temp.begin(), temp.end());
  path.push_back('\0');
  initOSXJREStaged(path.data(), homeFolder.c_str(), alias.c_str());
  fclose(fileToLogTo);
  setFileToLogTo(nullptr);
  std::string log = withoutSections(stripLogPrefixes(readFile(logPath)));

  std::string home = temp + "/Contents/Home";
  std::string executable = temp + "/Contents/MacOS/JavaAppletPlugin";
  EXPECT_EQ(log, "[OSX JRE] Alias JRE path is " + alias + "\n" +
                     "[LNS] Running mv \"" + home + "\"/* \"" + homeFolder + "\"\n" +
                     "[LNS] Running rm \"" + home + "\"/.* \n" +
                     "[LNS] Running rmdir \"" + home + "\"\n" +
                     "[LNS] Running ln -s \"" + alias + "\" \"" + home + "\"\n" +
                     "[LNS] Running rm \"" + executable + "\"\n" +
                     "[LNS] Running ln -s \"" + alias + "/lib/libnpjp2.dylib\" \"" + executable + "\"\n");
  EXPECT_FALSE(pathExists(alias));  // nothing under the final name yet
  EXPECT_EQ(readFile(homeFolder + "/release"), "JAVA_VERSION=\"17\"\n");
  EXPECT_FALSE(pathExists(homeFolder + "/.hidden"));
  EXPECT_EQ(linkTarget(home), alias);
  EXPECT_EQ(linkTarget(executable), alias + "/lib/libnpjp2.dylib");

  // Once the home folder takes the alias name, the bundle works.
  ASSERT_EQ(rename(homeFolder.c_str(), alias.c_str()), 0);
  EXPECT_EQ(readFile(executable), "plug-in library");
  std::string out;
  EXPECT_EQ(runProgram({home + "/bin/java", "-version"}, &out), 0) << out;
}

namespace {

// Runs body with the log going to a file; gives what it logged.
template <typename Body>
std::string logged(const std::string& scratch, Body body) {
  std::string logPath = scratch + "/log";
  setFileToLogTo(fopen(logPath.c_str(), "w"));
  body();
  fclose(fileToLogTo);
  setFileToLogTo(nullptr);
  return withoutSections(stripLogPrefixes(readFile(logPath)));
}

std::string listing(const std::string& folder) {
  std::string out;
  runProgram({"ls", "-A", folder}, &out);
  return out;
}

void expectLinkBundle(const std::string& bundle, const std::string& alias) {
  EXPECT_EQ(listing(bundle), "Contents\n");
  EXPECT_EQ(listing(bundle + "/Contents"), "Home\nInfo.plist\nMacOS\n");
  EXPECT_EQ(listing(bundle + "/Contents/MacOS"), "JavaAppletPlugin\n");
  EXPECT_TRUE(isLink(bundle + "/Contents/Home"));
  EXPECT_EQ(linkTarget(bundle + "/Contents/Home"), alias);
  EXPECT_TRUE(isLink(bundle + "/Contents/MacOS/JavaAppletPlugin"));
  EXPECT_EQ(linkTarget(bundle + "/Contents/MacOS/JavaAppletPlugin"), alias + "/lib/libnpjp2.dylib");
  std::string info = readFile(bundle + "/Contents/Info.plist");
  EXPECT_NE(info.find("<key>CFBundleExecutable</key>\n\t<string>JavaAppletPlugin</string>"), std::string::npos)
      << info;
}

}  // namespace

TEST_F(InitOsxJreTest, BundleOfLinksIntoAPlainHome) {
  std::string master = scratch_ + "/m $HOME \"q\" `x`";
  std::string alias = master + "/Skelvane-J-0-complete";
  std::string folder = master + "/SkelvaneTemp-1-2-app";
  makeFolders(alias + "/lib");
  makeFolders(folder);
  writeFile(alias + "/lib/libnpjp2.dylib", "plug-in library");
  bool made = false;
  std::string log = logged(scratch_, [&] { made = makeOSXBundleLinks(folder.c_str(), alias.c_str()); });
  EXPECT_TRUE(made);
  EXPECT_EQ(log, "[OSX JRE] Made the bundle " + folder + ": its home links to " + alias + "\n");
  expectLinkBundle(folder, alias);
  EXPECT_EQ(readFile(folder + "/Contents/MacOS/JavaAppletPlugin"), "plug-in library");
  EXPECT_EQ(listing(alias), "lib\n");
}

TEST_F(InitOsxJreTest, BundleOfLinksInAMissingFolderFails) {
  std::string folder = scratch_ + "/none";
  bool made = true;
  std::string log = logged(scratch_, [&] { made = makeOSXBundleLinks(folder.c_str(), "/a"); });
  EXPECT_FALSE(made);
  EXPECT_EQ(log, "[OSX JRE] [ERROR] Could not make the folder " + folder + "/Contents: No such file or directory\n");
  EXPECT_FALSE(pathExists(folder));
}

// The bundle of an installed JRE folder made again only when it is surely
// missing and the folder is whole.
TEST_F(InitOsxJreTest, MissingBundleIsMadeAgainOnlyBesideAWholeJreFolder) {
  struct Case {
    const char* label;
    const char* java;    // "file", "folder" or "" for none
    const char* bundle;  // "", "folder" or "dangling link"
    bool madeAgain;
  };
  const Case cases[] = {
      {"whole, bundle missing", "file", "", true},
      {"whole, bundle there", "file", "folder", false},
      {"whole, bundle a dangling link", "file", "dangling link", false},
      {"no java", "", "", false},
      {"java a folder", "folder", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string master = scratch_ + "/master " + std::to_string(n++) + " \"$HOME\"";
    std::string alias = master + "/Skelvane-J-5-complete";
    std::string bundle = alias + ".plugin";
    makeFolders(alias + "/bin");
    if (std::string(c.java) == "file") {
      writeFile(alias + "/bin/java", "java", 0755);
    } else if (std::string(c.java) == "folder") {
      makeFolders(alias + "/bin/java");
    }
    if (std::string(c.bundle) == "folder") {
      makeFolders(bundle + "/Contents");
      writeFile(bundle + "/Contents/Info.plist", "<plist/>\n");
    } else if (std::string(c.bundle) == "dangling link") {
      ASSERT_EQ(symlink((master + "/nowhere").c_str(), bundle.c_str()), 0);
    }
    std::string before = listing(master);
    std::string log = logged(scratch_, [&] { restoreOSXBundle(master.c_str(), alias.c_str()); });
    if (c.madeAgain) {
      EXPECT_TRUE(matchesPattern(log,
                                 ("\\[Extractor\\] The JRE bundle .* is missing; making it again\n"
                                  "\\[OSX JRE\\] Made the bundle .*/SkelvaneTemp-[^/]*-app: its home links to .*\n"
                                  "\\[Extractor\\] Made the JRE bundle .* again\n")))
          << log;
      EXPECT_NE(log.find("The JRE bundle " + bundle + " is missing"), std::string::npos) << log;
      expectLinkBundle(bundle, alias);
      // Nothing else is left in the master folder.
      EXPECT_EQ(listing(master), "Skelvane-J-5-complete\nSkelvane-J-5-complete.plugin\n");
    } else {
      EXPECT_EQ(log, "");
      EXPECT_EQ(listing(master), before);
      if (std::string(c.bundle) == "folder") {
        EXPECT_EQ(readFile(bundle + "/Contents/Info.plist"), "<plist/>\n");
      }
    }
  }
}
