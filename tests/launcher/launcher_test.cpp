// The launcher's logic: the java-style command line, the Tail fields of its
// own file (written by tools/wrapperkit.py), the JRE name and folder
// lookup, and the launch thread's two ways of ending the process. The
// macOS bundle loading and JVM launch are the recording definitions of
// fakemac.cpp.
#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/appfolders.h"
#include "formats/markers.h"
#include "tests/core/testsupport.h"
#include "tests/launcher/fakemac.h"
#include "tests/support/capture.h"

namespace {

// The environment variable takes precedence over the fallback fixed at build time.
std::string sourceDir() {
  const char* dir = getenv("WRAPPER_SOURCE_DIR");
  return dir ? dir : WRAPPER_SOURCE_FALLBACK;
}

// Copies the first count entries, so lists are compared by content and nothing behind the count is
// read.
std::vector<std::string> listOf(int count, char** list) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(list[i]);
  return out;
}

// A command line whose words live as long as the object.
struct CommandLine {
  explicit CommandLine(std::vector<std::string> words) : texts(std::move(words)) {
    // The program name goes in before any pointer is taken, because inserting moves the strings.
    // For the same reason the list must not change afterwards, and a copy of the object would
    // still point at the original's words.
    texts.insert(texts.begin(), "launcher");
    for (std::string& t : texts) argv.push_back(&t[0]);
    // The closing null is not counted by argc, as in a real command line.
    argv.push_back(nullptr);
  }
  int argc() const { return (int)texts.size(); }
  std::vector<std::string> texts;
  std::vector<char*> argv;
};

// Returns the launcher's globals to their state before any parsing. The class is only set to NULL
// because it points into the command line, while the class path array and the ten Tail fields are
// allocated and have to be freed. jreFolder and fakeLaunchResult are not covered, so tests that
// set them look after them themselves.
void resetLauncherGlobals() {
  clazz = NULL;
  jvmArgumentsCount = 0;
  free(classPathArray);
  classPathArray = NULL;
  classPathArrayCount = 0;
  appArgumentsCount = 0;
  char** fields[] = {&app_name,        &app_version,         &jre_version,  &fh_version,
                     &min_splash,      &derPublicKeyHex,     &can_override_splash,
                     &install_type,    &silent_parameter,    &update_url};
  for (char** f : fields) {
    free(*f);
    *f = NULL;
  }
  fakeBundlePath.clear();
}

// Gives each test cleared launcher globals and a scratch folder of its own.
class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    // The marker is made once and kept for the whole process, since the tests that call
    // extractTail directly do not go through prepareLaunch, which would create it.
    if (marker == NULL) marker = allocAndInitMarker();
    scratch = makeScratchFolder();
    resetLauncherGlobals();
  }
  void TearDown() override {
    // Cleared here as well, so that no global keeps pointing at the words of a test that has
    // ended.
    resetLauncherGlobals();
    removeTree(scratch);
  }

  // Writes a file: the bytes "TEMPLATE" followed by the sections that the
  // Python expression (wrapperkit as k, p2writer as w) gives as a list.
  std::string writeWrapper(const std::string& sections, const std::string& name = "program") {
    std::string path = scratch + "/" + name;
    std::string script = scratch + "/make.py";
    // The sections text is pasted into the script as Python code. The paths stand in single
    // quotes, so they must not contain one themselves.
    writeFile(script,
              "import sys\n"
              "sys.path.insert(0, '" + sourceDir() + "/tools')\n"
              "import wrapperkit as k, p2writer as w\n"
              "open('" + path + "', 'wb').write(w.wrapper_file(b'TEMPLATE', " + sections + "))\n");
    // Only records a failure, because a function that returns a value cannot use the fatal checks.
    // The path is returned even if the script failed.
    EXPECT_EQ(system(("python3 '" + script + "'").c_str()), 0) << sections;
    return path;
  }

  std::string scratch;
};

// ---- the command line ---------------------------------------------------

struct ParseCase {
  // A command line without its program name, and what parsing has to make of it. hasClassPath is
  // separate from the list because a class path can be given and still have no entries, as with
  // ":".
  const char* name;
  std::vector<std::string> words;
  const char* mainClass;  // NULL: none
  std::vector<std::string> jvm;
  std::vector<std::string> classPath;
  bool hasClassPath;
  std::vector<std::string> app;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseArguments : public LauncherTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(ParseArguments, FillTheLists) {
  const ParseCase& c = GetParam();
  CommandLine line(c.words);
  // The lists are read back from the launcher's globals, which SetUp has emptied, so counts start
  // from zero for every row.
  parseArguments(line.argc(), line.argv.data());

  if (c.mainClass == NULL) {
    EXPECT_EQ(clazz, nullptr);
  } else {
    ASSERT_NE(clazz, nullptr);
    EXPECT_STREQ(clazz, c.mainClass);
  }
  EXPECT_EQ(listOf(jvmArgumentsCount, jvmArguments), c.jvm);
  EXPECT_EQ(listOf(appArgumentsCount, appArguments), c.app);
  if (c.hasClassPath) {
    // An array must exist even when the class path gave no entries; only a command line without
    // any class path option leaves it NULL.
    ASSERT_NE(classPathArray, nullptr);
    EXPECT_EQ(listOf(classPathArrayCount, classPathArray), c.classPath);
  } else {
    EXPECT_EQ(classPathArray, nullptr);
    EXPECT_EQ(classPathArrayCount, 0);
  }
  // The class and the lists point at the words themselves.
  auto isWord = [&](const char* text) {
    // Compares addresses and not texts, so a launcher that copied its words would fail. The class
    // path entries are left out of this check, as they are pieces of a word.
    for (char* w : line.argv) {
      if (w == text) return true;
    }
    return false;
  };
  if (clazz != NULL) {
    EXPECT_TRUE(isWord(clazz));
  }
  for (int i = 0; i < jvmArgumentsCount; i++) {
    EXPECT_TRUE(isWord(jvmArguments[i])) << jvmArguments[i];
  }
  for (int i = 0; i < appArgumentsCount; i++) {
    EXPECT_TRUE(isWord(appArguments[i])) << appArguments[i];
  }
}

// The first word without a dash is the class, and what follows it goes to the application, except
// that -cp and -classpath are still taken as class path options. A later class path replaces an
// earlier one. Entries come out last first: "a.jar:b.jar" gives b.jar, then a.jar. An empty word
// has no dash, so it can be the class, and as a class path it is one empty entry.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseArguments,
    testing::Values(
        ParseCase{"JavaStyle", {"-Xmx512m", "-cp", "a.jar:b.jar", "pkg.Main", "x", "-y"}, "pkg.Main",
                  {"-Xmx512m"}, {"b.jar", "a.jar"}, true, {"x", "-y"}},
        ParseCase{"ClasspathBeforeClass", {"-classpath", "a.jar:b.jar:c.jar", "-Dk=v", "M"}, "M", {"-Dk=v"},
                  {"c.jar", "b.jar", "a.jar"}, true, {}},
        ParseCase{"CpAfterClass", {"M", "a", "-cp", "x.jar", "b"}, "M", {}, {"x.jar"}, true, {"a", "b"}},
        ParseCase{"ClasspathAfterClass", {"-ea", "M", "-classpath", "/l/x.jar:/l/y.jar", "-z"}, "M", {"-ea"},
                  {"/l/y.jar", "/l/x.jar"}, true, {"-z"}},
        ParseCase{"LastClassPathWins", {"-cp", "a.jar", "M", "-classpath", "b.jar:c.jar"}, "M", {},
                  {"c.jar", "b.jar"}, true, {}},
        ParseCase{"EmptyPiecesDropped", {"-cp", "::a.jar::b.jar:", "M"}, "M", {}, {"b.jar", "a.jar"}, true, {}},
        ParseCase{"ColonAloneGivesNoEntries", {"-cp", ":", "M"}, "M", {}, {}, true, {}},
        ParseCase{"EmptyWordIsOneEmptyEntry", {"-cp", "", "M"}, "M", {}, {""}, true, {}},
        ParseCase{"ClassPathValueTakenAsItIs", {"-cp", "-odd", "M"}, "M", {}, {"-odd"}, true, {}},
        ParseCase{"EmptyWordIsTheClass", {"-Da=b", "", "x"}, "", {"-Da=b"}, {}, false, {"x"}},
        ParseCase{"NoClass", {"-Xmx1g", "-cp", "a.jar", "-Dx"}, NULL, {"-Xmx1g", "-Dx"}, {"a.jar"}, true, {}},
        ParseCase{"NoWords", {}, NULL, {}, {}, false, {}},
        ParseCase{"JarIsAPlainOption", {"-jar", "app.jar", "x"}, "app.jar", {"-jar"}, {}, false, {"x"}},
        ParseCase{"ArgumentsAfterClassUnchanged", {"M", "-Xmx1g", "--", "a=b", "", "M"}, "M", {}, {}, false,
                  {"-Xmx1g", "--", "a=b", "", "M"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST_F(LauncherTest, SplitWithoutSeparatorGivesTheTextItself) {
  char text[] = "lib/x.jar";
  int count = -1;
  char** pieces = split(text, ':', &count);
  ASSERT_EQ(count, 1);
  // The single piece is the caller's own text, not a copy, so only the array is freed.
  EXPECT_EQ(pieces[0], text);
  free(pieces);
}

TEST_F(LauncherTest, SplitLeavesItsTextAlone) {
  char text[] = "a:b";
  int count = -1;
  char** pieces = split(text, ':', &count);
  ASSERT_EQ(count, 2);
  // The separator must still be in place, as the same words are used again after splitting. The
  // pieces come back in reverse order.
  EXPECT_STREQ(text, "a:b");
  EXPECT_STREQ(pieces[0], "b");
  EXPECT_STREQ(pieces[1], "a");
  free(pieces);
}

// Pieces at the text's first and last character: the walk back ends on the
// copy's first character without stepping in front of it.
TEST_F(LauncherTest, SplitTakesPiecesAtBothEnds) {
  struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {{":a", {"a"}}, {"a:", {"a"}}, {"x:y:z", {"z", "y", "x"}}, {"::", {}}, {":", {}}};
  for (const auto& c : cases) {
    std::string text = c.text;
    int count = -1;
    char** pieces = split(&text[0], ':', &count);
    EXPECT_EQ(listOf(count, pieces), c.pieces) << c.text;
    EXPECT_EQ(text, c.text);
    free(pieces);
  }
}

TEST_F(LauncherTest, ThousandOptionsAndArgumentsFit) {
  // Exactly as many options and arguments as each list has slots, the largest command line that is
  // accepted. One more of either kind is covered by the ParseExits rows.
  std::vector<std::string> words(LAUNCHER_LIST_SLOTS, "-Dk");
  words.push_back("M");
  words.insert(words.end(), LAUNCHER_LIST_SLOTS, "a");
  CommandLine line(words);
  parseArguments(line.argc(), line.argv.data());
  EXPECT_EQ(jvmArgumentsCount, LAUNCHER_LIST_SLOTS);
  EXPECT_EQ(appArgumentsCount, LAUNCHER_LIST_SLOTS);
  EXPECT_STREQ(clazz, "M");
}

// A command line that must end the process with code 1. The message is a regular expression, hence
// the doubled backslashes.
struct ParseExit {
  const char* name;
  std::vector<std::string> words;
  const char* message;
};

void PrintTo(const ParseExit& c, std::ostream* os) { *os << c.name; }

class ParseExits : public LauncherTest, public testing::WithParamInterface<ParseExit> {};

TEST_P(ParseExits, EndWithOne) {
  const ParseExit& c = GetParam();
  CommandLine line(c.words);
  // The statement runs in a child process, and the message is matched against the child's standard
  // error. The launcher reports on standard output, so the child first points descriptor 1 at
  // standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        parseArguments(line.argc(), line.argv.data());
      },
      testing::ExitedWithCode(1), c.message);
}

// Builds n copies of a word followed by the tail.
std::vector<std::string> repeated(int n, const char* word, std::vector<std::string> tail = {}) {
  std::vector<std::string> out(n, word);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The overflow rows go one past the 1000 slots, and the message names the word that no longer
// fitted.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseExits,
    testing::Values(
        ParseExit{"CpLast", {"M", "x", "-cp"}, "\\[Launcher\\] -cp needs a class path after it\\. Exiting\\.\\.\\.\n"},
        ParseExit{"ClasspathLast", {"-classpath"},
                  "\\[Launcher\\] -classpath needs a class path after it\\. Exiting\\.\\.\\.\n"},
        ParseExit{"TooManyOptions", repeated(LAUNCHER_LIST_SLOTS + 1, "-Dk", {"M"}),
                  "\\[Launcher\\] More than 1000 JVM options on the command line \\(at '-Dk'\\)\\. Exiting"},
        ParseExit{"TooManyArguments", [] {
                    // The class has to come first here, as the words after it are what counts as
                    // application arguments.
                    std::vector<std::string> w{"M"};
                    w.insert(w.end(), LAUNCHER_LIST_SLOTS + 1, "a");
                    return w;
                  }(),
                  "\\[Launcher\\] More than 1000 application arguments on the command line \\(at 'a'\\)\\. Exiting"}),
    [](const testing::TestParamInfo<ParseExit>& info) { return info.param.name; });

// ---- printTruncated -----------------------------------------------------

TEST_F(LauncherTest, PrintTruncatedCutsAtHundredCharacters) {
  // 99 characters are printed whole. From 100 on, the first 99 are kept and three dots are added,
  // so in the second row the closing "w" disappears.
  struct {
    std::string value;
    std::string line;
  } rows[] = {
      {std::string(99, 'v'), "[Launcher] Field = " + std::string(99, 'v') + "\n"},
      {std::string(99, 'v') + "w", "[Launcher] Field = " + std::string(99, 'v') + "...\n"},
      {std::string(300, 'v'), "[Launcher] Field = " + std::string(99, 'v') + "...\n"},
      {"", "[Launcher] Field = \n"},
  };
  for (auto& row : rows) {
    testing::internal::CaptureStdout();
    printTruncated("Field", row.value.c_str());
    EXPECT_EQ(stripLogPrefixes(testing::internal::GetCapturedStdout()), row.line) << row.value.size();
  }
  testing::internal::CaptureStdout();
  // A NULL value prints the word NULL with no line end, unlike every other value.
  printTruncated("Field", NULL);
  EXPECT_EQ(stripLogPrefixes(testing::internal::GetCapturedStdout()), "[Launcher] Field = NULL");
}

// ---- extractTail ----------------------------------------------------------

TEST_F(LauncherTest, ExtractTailReadsTheTenFields) {
  // A Params section before the tail and an archive entry behind it, as the
  // build tool leaves them; field lengths near each field's own limit.
  std::string path = writeWrapper(
      "[w.params_section([('jre_name', 'Ignored')]),"
      " w.tail_section(k.tail_fields('LaunchApp', app_version='7', jre_version='17', fh_version='3',"
      "     min_splash_ms='1500', public_key_hex='ab' * 4000, can_override_splash='1',"
      "     install_type='perm_user', silent_parameter='-q', update_url='http://u/' + 'p' * 4000),"
      "   w.file_entry('x', b'entry'))]");
  testing::internal::CaptureStdout();
  // The file also holds a Params section and an archive entry, so the fields must come from the
  // Tail section and reading must stop at its end.
  extractTail(path.c_str());
  std::string log = stripLogPrefixes(testing::internal::GetCapturedStdout());

  EXPECT_STREQ(app_name, "LaunchApp");
  EXPECT_STREQ(app_version, "7");
  EXPECT_STREQ(jre_version, "17");
  EXPECT_STREQ(fh_version, "3");
  EXPECT_STREQ(min_splash, "1500");
  // The field keeps all 8000 characters; shortening applies only to the printed line checked
  // below.
  EXPECT_EQ(std::string(derPublicKeyHex), [] {
    std::string s;
    for (int i = 0; i < 4000; i++) s += "ab";
    return s;
  }());
  EXPECT_STREQ(can_override_splash, "1");
  EXPECT_STREQ(install_type, "perm_user");
  EXPECT_STREQ(silent_parameter, "-q");
  EXPECT_EQ(std::string(update_url), "http://u/" + std::string(4000, 'p'));

  std::string key99;
  for (int i = 0; i < 50; i++) key99 += "ab";
  key99.resize(99);
  std::string expected = "Found Tail\n"
                         "[Launcher] App Name = LaunchApp\n"
                         "[Launcher] App Version = 7\n"
                         "[Launcher] JRE Version = 17\n"
                         "[Launcher] FH Version = 3\n"
                         "[Launcher] Min Splash MS = 1500\n"
                         "[Launcher] Signature Public Key = " + key99 + "...\n"
                         "[Launcher] Can Override Splash = 1\n"
                         "[Launcher] Install Type = perm_user\n"
                         "[Launcher] Silent Parameter = -q\n"
                         "[Launcher] Update URL = " + ("http://u/" + std::string(90, 'p')) + "...\n";
  EXPECT_EQ(log, expected);
}

TEST_F(LauncherTest, ExtractTailWithoutTheFile) {
  std::string missing = scratch + "/none";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractTail(missing.c_str());
      },
      testing::ExitedWithCode(1), "Failed to extract wrapper tail - couldn't open file " + regexLiteral(missing) + "\n");
}

TEST_F(LauncherTest, ExtractTailWithoutTheMarker) {
  // A Params section only.
  std::string path = writeWrapper("[w.params_section([('a', 'b')])]");
  // The file has a section of another kind, which shows that the search looks for the Tail marker
  // itself and does not accept any section.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractTail(path.c_str());
      },
      testing::ExitedWithCode(1), "Could not find marker: Tail");
}

// ---- getJREName -----------------------------------------------------------

TEST_F(LauncherTest, JreNameFromTheOverrideFile) {
  // The file's content is read up to its first NUL, so "OtherJRE\0rest" gives OtherJRE. A lone
  // dash means the default name, but "-x" is a name like any other. An empty file counts as an
  // override to an empty name, which differs from having no file.
  struct {
    const char* name;
    bool file;
    std::string content;
    std::string result;
    std::string line;
  } rows[] = {
      {"NoFile", false, "", "Mac64JRE", "No JRE name override!\n"},
      {"Dash", true, std::string("-\0", 2), "Mac64JRE", "Ignoring JRE name -, using Mac64JRE\n"},
      {"EmptyFile", true, "", "", "JRE name overridden to \n"},
      {"EmptyField", true, std::string("\0", 1), "", "JRE name overridden to \n"},
      {"Name", true, std::string("OtherJRE\0rest", 13), "OtherJRE", "JRE name overridden to OtherJRE\n"},
      {"DashAmongOthers", true, std::string("-x\0", 3), "-x", "JRE name overridden to -x\n"},
      {"NinetyNine", true, std::string(99, 'n') + '\0', std::string(99, 'n'),
       "JRE name overridden to " + std::string(99, 'n') + "\n"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets a master folder of its own, named after the row, so no override file carries
    // over to the next one.
    std::string master = scratch + "/" + row.name;
    ASSERT_EQ(mkdir(master.c_str(), 0755), 0);
    if (row.file) {
      ASSERT_EQ(mkdir((master + "/SKApps").c_str(), 0755), 0);
      writeFile(master + "/SKApps/JreNameOverride", row.content);
    }
    testing::internal::CaptureStdout();
    char* name = getJREName(master.c_str());
    EXPECT_EQ(stripLogPrefixes(testing::internal::GetCapturedStdout()), row.line);
    EXPECT_EQ(std::string(name), row.result);
    // The name is allocated in every case, the default one included, and belongs to the caller.
    free(name);
  }
}

TEST_F(LauncherTest, OverlongJreNameIsRefused) {
  std::string master = scratch + "/m";
  ASSERT_EQ(mkdir(master.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((master + "/SKApps").c_str(), 0755), 0);
  writeFile(master + "/SKApps/JreNameOverride", std::string(100, 'n') + '\0');
  EXPECT_EXIT(
      {
        dup2(2, 1);
        getJREName(master.c_str());
      },
      testing::ExitedWithCode(1),
      "\\[Launcher\\] The JRE name override in " + regexLiteral(master) +
          "/SKApps/JreNameOverride has 100 characters, more than 99\\. Exiting\\.\\.\\.\n");
}

// ---- the start before the application object ----------------------------

// prepareLaunch makes its own marker.
void freeMarker() {
  // Called only inside the child processes of the exit tests, so the marker that SetUp made for
  // this process stays as it is.
  free(marker);
  marker = NULL;
}

// A master folder in the real shared directory under a name of this test
// process, removed afterwards.
class PrepareLaunch : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // The process id keeps test processes that run at the same time apart, since the shared
    // directory is common to them all.
    appName = "LauncherUnit" + std::to_string(getpid());
    // The capture keeps what locateSharedDirectory prints out of the test's own output.
    testing::internal::CaptureStdout();
    char* shared = locateSharedDirectory("perm_user");
    testing::internal::GetCapturedStdout();
    master = std::string(shared) + "/Skelvane-" + appName;
    free(shared);
    // Removes what an earlier process with the same id may have left, since mkdir would fail on an
    // existing folder.
    removeTree(master);
    ASSERT_EQ(mkdir(master.c_str(), 0755), 0);
    // prepareLaunch gets the application name and install type from this file's Tail, and so
    // arrives at the master folder created above.
    program = writeWrapper("[w.tail_section(k.tail_fields('" + appName + "', install_type='perm_user'))]");
  }
  void TearDown() override {
    // The master folder lies outside the scratch folder, so the base class would not remove it.
    removeTree(master);
    LauncherTest::TearDown();
  }
  void folder(const std::string& name) { ASSERT_EQ(mkdir((master + "/" + name).c_str(), 0755), 0); }

  std::string appName, master, program;
};

TEST_F(PrepareLaunch, FindsTheNewestJreOfTheDefaultName) {
  folder("Skelvane-Mac64JRE-3-complete");
  folder("Skelvane-Mac64JRE-12-complete");
  folder("Skelvane-Mac64JRE-9-complete");
  folder("Skelvane-OtherJRE-40-complete");
  folder("Skelvane-Mac64JRE8-50-complete");
  std::vector<std::string> words{"-Xmx64m", "-cp", "a.jar:b.jar", "pkg.Main", "x"};
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  std::string jre = master + "/Skelvane-Mac64JRE-12-complete";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        freeMarker();
        prepareLaunchFrom(program.c_str(), (int)argv.size(), argv.data());
        fprintf(stderr, "jreFolder=%s bundle=%s\n", jreFolder, fakeBundlePath.c_str());
        exit(fakeBundlePath.empty() ? 2 : 0);
      },
      testing::ExitedWithCode(0),
      "----- Starting Launcher -----\n"
      ".*\\[Launcher\\]\t Arg\\[0\\]=" + regexLiteral(program) + "\n"
      ".*\\[Launcher\\]\t Arg\\[4\\]=pkg\\.Main\n"
      ".*\\[Launcher\\]\t Arg\\[5\\]=x\n"
      ".*Found Tail\n"
      ".*\\[Launcher\\] App Name = " + appName + "\n"
      ".*\\[Launcher\\] Master folder is " + regexLiteral(master) + "\n"
      ".*No JRE name override!\n"
      ".*\\[Launcher\\] JRE name is is Mac64JRE\n"
      ".*\\[Launcher\\] Located existing JRE runtime = Skelvane-Mac64JRE-12-complete\n"
      ".*\\[Launcher\\] JRE path is " + regexLiteral(jre) + "\n"
      "jreFolder=" + regexLiteral(jre) + " bundle=" + regexLiteral(jre + ".plugin") + "\n$");
}

TEST_F(PrepareLaunch, TakesTheOverriddenName) {
  folder("Skelvane-Mac64JRE-12-complete");
  folder("Skelvane-OtherJRE-2-complete");
  folder("SKApps");
  writeFile(master + "/SKApps/JreNameOverride", std::string("OtherJRE\0", 9));
  std::vector<char*> argv{&program[0]};
  std::string jre = master + "/Skelvane-OtherJRE-2-complete";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        freeMarker();
        prepareLaunchFrom(program.c_str(), (int)argv.size(), argv.data());
        fprintf(stderr, "jreFolder=%s bundle=%s\n", jreFolder, fakeBundlePath.c_str());
        exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[Launcher\\] JRE name is is OtherJRE\n.*jreFolder=" + regexLiteral(jre) + " bundle=" + regexLiteral(jre + ".plugin") +
          "\n$");
}

TEST_F(PrepareLaunch, BundleAloneIsTakenAsTheJreFolder) {
  // The lookup ignores what follows the version, so a bundle without its
  // JRE folder is found; its own name then gets ".plugin" once more.
  folder("Skelvane-Mac64JRE-6-complete.plugin");
  std::vector<char*> argv{&program[0], (char*)"pkg.Main"};
  std::string jre = master + "/Skelvane-Mac64JRE-6-complete.plugin";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        freeMarker();
        prepareLaunchFrom(program.c_str(), (int)argv.size(), argv.data());
        fprintf(stderr, "jreFolder=%s bundle=%s\n", jreFolder, fakeBundlePath.c_str());
        exit(0);
      },
      testing::ExitedWithCode(0), "jreFolder=" + regexLiteral(jre) + " bundle=" + regexLiteral(jre + ".plugin") + "\n$");
}

TEST_F(PrepareLaunch, ReadsTheTailOfItsOwnFileWhateverArgvZeroNames) {
  // argv[0] names a file with a good tail and a JRE to go with it; the
  // program's own file (this test) has no Tail section.
  folder("Skelvane-Mac64JRE-3-complete");
  std::vector<char*> argv{&program[0], (char*)"pkg.Main"};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        freeMarker();
        prepareLaunch((int)argv.size(), argv.data());
        fprintf(stderr, "prepareLaunch returned\n");
        exit(0);
      },
      testing::ExitedWithCode(1), "Could not find marker: Tail\n$");
}

TEST_F(PrepareLaunch, EndsWithOneWithoutAJreOfItsName) {
  folder("Skelvane-OtherJRE-2-complete");
  folder("Skelvane-Skelvane-5-complete");
  std::vector<char*> argv{&program[0], (char*)"pkg.Main"};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        freeMarker();
        prepareLaunchFrom(program.c_str(), (int)argv.size(), argv.data());
        fprintf(stderr, "prepareLaunch returned\n");
        exit(0);
      },
      testing::ExitedWithCode(1),
      "\\[Launcher\\] No JRE named Mac64JRE is installed in " + regexLiteral(master) + "\\. Exiting\\.\\.\\.\n$");
}

// ---- the launch thread ----------------------------------------------------

TEST_F(LauncherTest, RunWithoutAClassPrintsOnlyItsErrorLine) {
  // The error line is sent to a file and not to standard error, so that "^$" can show that nothing
  // else was written there. SetUp has left the class as NULL. Exit code 3 tells a failed reopening
  // apart from the expected 1.
  std::string out = scratch + "/stdout";
  EXPECT_EXIT(
      {
        if (freopen(out.c_str(), "w", stdout) == NULL) exit(3);
        run(NULL);
      },
      testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(readFile(out), "[ERROR] No class specified. Exiting...\n");
}

TEST_F(LauncherTest, RunEndsWithTheLaunchResult) {
  // Parsing leaves two options, the second class path alone because it replaces the first, and the
  // arguments x and -y without the -cp between them.
  CommandLine line({"-Xmx512m", "-cp", "a.jar:b.jar", "-Dq", "pkg.Main", "x", "-cp", "c.jar", "-y"});
  parseArguments(line.argc(), line.argv.data());
  char folder[] = "/master/Skelvane-Mac64JRE-3-complete";
  jreFolder = folder;
  for (int result : {0, 1, 37}) {
    // Set before the child starts, which takes over the value, so the fake launch there returns it
    // and run must pass it on as the exit code.
    fakeLaunchResult = result;
    EXPECT_EXIT(run(NULL), testing::ExitedWithCode(result),
                "^launchJavaJNI class=pkg\\.Main jre=/master/Skelvane-Mac64JRE-3-complete "
                "options\\(2\\)=-Xmx512m,-Dq classpath\\(1\\)=c\\.jar args\\(2\\)=x,-y\n$");
  }
  // The folder is a local array and the common reset does not clear this pointer, so it would be
  // left dangling.
  jreFolder = NULL;
}

TEST_F(LauncherTest, RunEndsWithOneWhenMainThrew) {
  CommandLine line({"pkg.Main"});
  parseArguments(line.argc(), line.argv.data());
  char folder[] = "/master/Skelvane-Mac64JRE-3-complete";
  jreFolder = folder;
  // main ran and threw: 1, as java ends; a failed launch keeps its result.
  fakeMainThrew = true;
  for (int result : {0, 1}) {
    fakeLaunchResult = result;
    EXPECT_EXIT(run(NULL), testing::ExitedWithCode(1), "^launchJavaJNI class=pkg\\.Main ");
  }
  fakeMainThrew = false;
  jreFolder = NULL;
}

// The class path option, "-Djava.class.path=" and the entries joined with
// ':', fits the JVM launch's 50,000-byte text with its NUL or ends the
// process: a left-out entry would be the first one named (the launch gets
// them last first).
TEST_F(LauncherTest, RunRefusesAClassPathLongerThanTheLaunchTakes) {
  const size_t prefix = strlen("-Djava.class.path=");
  char folder[] = "/master/Skelvane-Mac64JRE-3-complete";
  jreFolder = folder;
  fakeLaunchResult = 0;
  // (length of the whole option, entries) with two entries: "a.jar" and one
  // that makes up the rest.
  for (size_t length : {(size_t)49999, (size_t)50000, (size_t)60000}) {
    resetLauncherGlobals();
    std::string big(length - prefix - strlen("a.jar:"), 'b');
    CommandLine line({"-cp", "a.jar:" + big, "pkg.Main"});
    parseArguments(line.argc(), line.argv.data());
    if (length < 50000) {
      EXPECT_EXIT(run(NULL), testing::ExitedWithCode(0), "^launchJavaJNI class=pkg\\.Main ") << length;
    } else {
      EXPECT_EXIT(
          {
            dup2(2, 1);
            run(NULL);
          },
          testing::ExitedWithCode(1),
          "\\[Launcher\\] The class path option would be " + std::to_string(length) +
              " characters, more than the 49999 the JVM launch takes\\. Exiting\\.\\.\\.\n$")
          << length;
    }
  }
  jreFolder = NULL;
}

TEST_F(LauncherTest, ParseStackSizeReadsJavasUnits) {
  struct {
    const char* text;
    bool valid;
    unsigned long long bytes;
  } cases[] = {
      {"16m", true, 16ULL << 20}, {"16M", true, 16ULL << 20}, {"512k", true, 512ULL << 10},
      {"2K", true, 2048},          {"1g", true, 1ULL << 30},   {"3G", true, 3ULL << 30},
      {"1048576", true, 1048576},  {"0", true, 0},             {"", false, 0},
      {"m", false, 0},             {"16mb", false, 0},         {"16x", false, 0},
      {"-1m", false, 0},           {" 1m", false, 0},          {"1 m", false, 0},
      {"99999999999999999999", false, 0}, {"17179869184g", false, 0},
  };
  for (const auto& c : cases) {
    unsigned long long bytes = 12345;
    EXPECT_EQ(parseStackSize(c.text, &bytes), c.valid) << c.text;
    EXPECT_EQ(bytes, c.valid ? c.bytes : 12345ULL) << c.text;
  }
}

TEST_F(LauncherTest, LaunchThreadStackIsTheLargestXssAndAtLeastEightMebibytes) {
  const size_t MiB = 1 << 20;
  struct {
    std::vector<std::string> options;
    size_t pageSize;
    size_t expected;
  } cases[] = {
      {{}, 4096, 8 * MiB},
      {{"-Xss1m"}, 4096, 8 * MiB},
      {{"-Xss16m"}, 4096, 16 * MiB},
      {{"-Xss16m", "-Xss32M", "-Xss2m"}, 4096, 32 * MiB},
      {{"-Xss20000k", "-Xmx64m"}, 4096, 20000 * 1024},
      // Rounded up to whole pages.
      {{"-Xss10000001"}, 4096, 10002432},
      {{"-Xss10000001"}, 16384, 10010624},
      // Options that are no stack size, or no valid one, count for nothing.
      {{"-Xss", "-Xssabc", "-XX:ThreadStackSize=65536", "-Dx=-Xss64m", "-Xmx64m"}, 4096, 8 * MiB},
      // The JVM takes no -Xss above 1 GiB.
      {{"-Xss4g"}, 4096, 1024 * MiB},
  };
  for (const auto& c : cases) {
    resetLauncherGlobals();
    std::vector<std::string> words = c.options;
    words.push_back("pkg.Main");
    CommandLine line(words);
    parseArguments(line.argc(), line.argv.data());
    EXPECT_EQ(launchThreadStackSize(c.pageSize), c.expected) << testing::PrintToString(c.options);
  }
}

// The JVM launch takes 100 options, the class path option included: one
// more ends the process before the launch instead of losing an option.
TEST_F(LauncherTest, RunRefusesMoreOptionsThanTheLaunchTakes) {
  // The limit applies to the sum: 99 options and a class path make 100 and are launched, while 100
  // and a class path make 101 and are refused, just like 101 options alone.
  struct {
    int options;
    bool classPath;
    bool launches;
  } cases[] = {{99, true, true}, {100, false, true}, {100, true, false}, {101, false, false}};
  char folder[] = "/master/Skelvane-Mac64JRE-3-complete";
  jreFolder = folder;
  // The test before this one can leave another result behind, and the launched rows expect exit
  // code 0.
  fakeLaunchResult = 0;
  for (const auto& c : cases) {
    // The previous round's class and lists point into words that no longer exist, and its counts
    // would add to this round's.
    resetLauncherGlobals();
    std::vector<std::string> words(c.options, "-Dk");
    if (c.classPath) words.insert(words.end(), {"-cp", "a.jar"});
    words.push_back("pkg.Main");
    CommandLine line(words);
    parseArguments(line.argc(), line.argv.data());
    // The class path counts as one option, however many entries it has.
    int total = c.options + (c.classPath ? 1 : 0);
    if (c.launches) {
      // Only the start of the line is matched, as this test is about whether the launch happens
      // and not about its arguments.
      EXPECT_EXIT(run(NULL), testing::ExitedWithCode(0), "^launchJavaJNI class=pkg\\.Main ")
          << total;
    } else {
      EXPECT_EXIT(
          {
            dup2(2, 1);
            run(NULL);
          },
          testing::ExitedWithCode(1),
          "\\[Launcher\\] " + std::to_string(total) +
              " JVM options with the class path, more than the 100 the JVM launch takes\\. Exiting\\.\\.\\.\n$")
          << total;
    }
  }
  jreFolder = NULL;
}

}  // namespace
