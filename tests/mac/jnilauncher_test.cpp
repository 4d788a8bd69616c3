// launchJavaJNI against the machine's JDK. One Java virtual machine per
// process: every launch runs in a child process of its own, on a thread
// that is not the child's main thread, as the macOS programs run it.
#include "mac/jnilauncher.h"

#include <dlfcn.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/core/testsupport.h"

namespace {

const std::string kJdk = TEST_JDK_HOME;
const std::string kClassesA = TEST_CLASSES_A;
const std::string kClassesB = TEST_CLASSES_B;

struct Launch {
  std::string mainClass;
  std::string jre = kJdk;
  std::vector<std::string> options;
  std::vector<std::string> classPath;
  std::vector<std::string> args;
  std::string workingFolder;  // entered by the child when not empty
};

struct Outcome {
  int exitCode = -1;       // launchJavaJNI's result, or -1 when the child died
  bool threw = false;      // mainEndedWithException() after the launch
  std::string out;         // standard output, log prefixes removed
  std::string err;         // standard error
  std::string logFile;     // what reached the log file, prefixes removed
  std::string report;      // the fixture's report file
  int childPid = 0;
};

std::vector<const char*> pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> result;
  for (const std::string& t : texts) {
    result.push_back(t.c_str());
  }
  result.push_back(nullptr);
  return result;
}

class JniLaunchTest : public ::testing::Test {
 protected:
  // Added to the child's exit code when main ended with an exception.
  static const int kThrewFlag = 100;

  void SetUp() override { scratch_ = makeScratchFolder(); }
  void TearDown() override { removeTree(scratch_); }

  std::string reportOption() const { return "-Dreport.file=" + scratch_ + "/report"; }

  // Forks, and in the child redirects both channels into files, opens a log
  // file, runs the launch on a thread of its own and exits with its result.
  Outcome run(const Launch& launch) {
    Outcome outcome;
    std::string outPath = scratch_ + "/stdout", errPath = scratch_ + "/stderr", logPath = scratch_ + "/log";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      if (freopen(outPath.c_str(), "w", stdout) == nullptr || freopen(errPath.c_str(), "w", stderr) == nullptr) {
        _exit(90);
      }
      if (!launch.workingFolder.empty() && chdir(launch.workingFolder.c_str()) != 0) {
        _exit(91);
      }
      setFileToLogTo(fopen(logPath.c_str(), "w"));
      std::vector<const char*> options = pointers(launch.options);
      std::vector<const char*> classPath = pointers(launch.classPath);
      std::vector<const char*> args = pointers(launch.args);
      int result = 92;
      std::thread runThread([&] {
        result = launchJavaJNI(launch.mainClass.c_str(), launch.jre.c_str(), (int)launch.options.size(),
                               options.data(), (int)launch.classPath.size(), classPath.data(),
                               (int)launch.args.size(), args.data());
      });
      runThread.join();
      // A runtime left alive by a failed launch keeps its performance data
      // file, which a clean shut-down removes: remove it as well.
      struct passwd* user = getpwuid(getuid());
      if (user != nullptr) {
        unlink(("/tmp/hsperfdata_" + std::string(user->pw_name) + "/" + std::to_string(getpid())).c_str());
      }
      fflush(stdout);
      fflush(stderr);
      _exit(result + (mainEndedWithException() ? kThrewFlag : 0));
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) % kThrewFlag : -1;
    outcome.threw = WIFEXITED(status) && WEXITSTATUS(status) >= kThrewFlag;
    outcome.childPid = pid;
    outcome.out = stripLogPrefixes(readFile(outPath));
    outcome.err = readFile(errPath);
    outcome.logFile = stripLogPrefixes(readFile(logPath));
    outcome.report = readFile(scratch_ + "/report");
    return outcome;
  }

  std::string scratch_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line of the report that begins with key + "=", without the key.
std::string reportValue(const std::string& report, const std::string& key) {
  size_t at = ("\n" + report).find("\n" + key + "=");
  if (at == std::string::npos) {
    return "<missing>";
  }
  size_t start = at + key.size() + 1;
  return report.substr(start, report.find('\n', start) - start);
}

TEST_F(JniLaunchTest, RunsMainOnTheCallingThreadWithArgumentsClassPathAndOptions) {
  Launch launch;
  launch.mainClass = "fixture.Report";
  launch.classPath = {kClassesA};
  launch.options = {reportOption(), "-Dtest.prop=from option"};
  launch.args = {"first", "with blank", "ümlaut"};
  Outcome o = run(launch);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;

  EXPECT_EQ(reportValue(o.report, "class"), "fixture.Report");
  EXPECT_EQ(reportValue(o.report, "argc"), "3");
  EXPECT_EQ(reportValue(o.report, "arg0"), "first");
  EXPECT_EQ(reportValue(o.report, "arg1"), "with blank");
  EXPECT_EQ(reportValue(o.report, "arg2"), "ümlaut");
  EXPECT_EQ(reportValue(o.report, "classpath"), kClassesA);
  EXPECT_EQ(reportValue(o.report, "prop"), "from option");
  // In this process, on a thread that is not its main thread.
  EXPECT_EQ(reportValue(o.report, "pid"), std::to_string(o.childPid));
  EXPECT_NE(reportValue(o.report, "tid"), std::to_string(o.childPid));

  std::string expected = "[JNILaunch] [pid=" + std::to_string(o.childPid) + "] [mainThread=0]\n" +
                         "[JNILaunch] Identified JRE path as " + kJdk + "/lib/server/libjvm.so\n" +
                         "[JNILaunch] ------- JNI Launch call -------\n" +
                         "[JNILaunch] JVM Argument 0 = " + reportOption() + "\n" +
                         "[JNILaunch] JVM Argument 1 = -Dtest.prop=from option\n" +
                         "[JNILaunch] CP Argument 0 = " + kClassesA + "\n" +
                         "[JNILaunch] App Argument 0 = first\n" +
                         "[JNILaunch] App Argument 1 = with blank\n" +
                         "[JNILaunch] App Argument 2 = ümlaut\n" +
                         "[JNILaunch] JNI Option 0=-Djava.class.path=" + kClassesA + "\n" +
                         "[JNILaunch] JNI Option 1=" + reportOption() + "\n" +
                         "[JNILaunch] JNI Option 2=-Dtest.prop=from option\n" +
                         "[JNILauncher] Searching for clazz fixture/Report\n" +
                         "[JNILauncher] Searching for main method fixture/Report\n" +
                         "[JNILauncher] Set argument 0 to first\n" +
                         "[JNILauncher] Set argument 1 to with blank\n" +
                         "[JNILauncher] Set argument 2 to ümlaut\n" +
                         "[JNILauncher] About to execute static void method.\n" +
                         "[Utils] Closing logging file.\n";
  std::string after = "[JNILauncher] Run complete.\n[JNILauncher] Destroying runtime.\n[JNILauncher] Done!\n";
  EXPECT_EQ(o.out, expected + after);
  // The application's run and everything after it stay out of the log file.
  EXPECT_EQ(o.logFile, expected);
  EXPECT_FALSE(o.threw);
}

// The arguments are UTF-8 and reach main as the same characters, those
// outside the Basic Multilingual Plane included; a byte that is not UTF-8
// becomes U+FFFD.
TEST_F(JniLaunchTest, ArgumentsReachMainAsTheirCharacters) {
  Launch launch;
  launch.mainClass = "fixture.Report";
  launch.classPath = {kClassesA};
  launch.options = {reportOption()};
  launch.args = {"plain", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "a\xf0\x9f\x98\x80" "b",
                 "x\xffy", ""};
  Outcome o = run(launch);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  EXPECT_EQ(reportValue(o.report, "argc"), "6");
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(reportValue(o.report, "arg" + std::to_string(i)), launch.args[i]) << i;
  }
  EXPECT_EQ(reportValue(o.report, "arg4"), "x\xef\xbf\xbdy");
  EXPECT_EQ(reportValue(o.report, "arg5"), "");
}

TEST_F(JniLaunchTest, WithoutClassPathEntriesPassesNoClassPathOption) {
  Launch launch;
  launch.mainClass = "fixture.Report";
  launch.options = {reportOption()};
  // Without java.class.path the runtime looks in the working folder.
  launch.workingFolder = kClassesA;
  Outcome o = run(launch);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  EXPECT_FALSE(contains(o.out, "-Djava.class.path=")) << o.out;
  EXPECT_TRUE(contains(o.out, "[JNILaunch] JNI Option 0=" + reportOption() + "\n")) << o.out;
  EXPECT_FALSE(contains(o.out, "[JNILaunch] JNI Option 1=")) << o.out;
  EXPECT_FALSE(contains(o.out, "CP Argument")) << o.out;
  EXPECT_EQ(reportValue(o.report, "classpath"), "");
  // Zero arguments give an empty String[].
  EXPECT_EQ(reportValue(o.report, "argc"), "0");
  EXPECT_FALSE(contains(o.out, "Set argument")) << o.out;
}

TEST_F(JniLaunchTest, TwoClassPathEntriesFormOptionZeroAndADottedClassIsLookedUpBySlashes) {
  Launch launch;
  launch.mainClass = "p.q.Main";
  launch.classPath = {kClassesB, kClassesA};
  // An unknown -X option is ignored rather than stopping the start.
  launch.options = {"-Xno-such-option-here", reportOption()};
  launch.args = {"only"};
  Outcome o = run(launch);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  std::string joined = kClassesB + ":" + kClassesA;
  EXPECT_TRUE(contains(o.out, "[JNILaunch] JNI Option 0=-Djava.class.path=" + joined + "\n"
                              "[JNILaunch] JNI Option 1=-Xno-such-option-here\n"
                              "[JNILaunch] JNI Option 2=" + reportOption() + "\n"))
      << o.out;
  EXPECT_TRUE(contains(o.out, "[JNILauncher] Searching for clazz p/q/Main\n")) << o.out;
  EXPECT_EQ(reportValue(o.report, "class"), "p.q.Main");
  EXPECT_EQ(reportValue(o.report, "classpath"), joined);
  EXPECT_EQ(reportValue(o.report, "argc"), "1");
  EXPECT_EQ(reportValue(o.report, "arg0"), "only");
}

TEST_F(JniLaunchTest, MainThatThrowsGivesZeroAfterTheRuntimeDescribesIt) {
  Launch launch;
  launch.mainClass = "fixture.Thrower";
  launch.classPath = {kClassesA};
  Outcome o = run(launch);
  EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
  // main ran, and the caller learns that it ended with an exception.
  EXPECT_TRUE(o.threw);
  EXPECT_TRUE(contains(o.err, "java.lang.IllegalStateException: thrown by the fixture")) << o.err;
  EXPECT_TRUE(contains(o.err, "at fixture.Thrower.main")) << o.err;
  EXPECT_TRUE(contains(o.out, "[JNILauncher] Run complete.\n[JNILauncher] Destroying runtime.\n"
                              "[JNILauncher] Done!\n"))
      << o.out;
}

// A class that is there but fails to initialise has run code of the
// application: the runtime describes the exception as java's launcher does
// and the result is 0 with the exception flagged, never the 1 after which
// the wrapper spawns java (which would run the initialiser again). An
// initialiser's own NoClassDefFoundError is no class that is missing.
TEST_F(JniLaunchTest, AClassWhoseInitialiserFailsHasRunAndEndsWithTheException) {
  const struct {
    const char* mainClass;
    const char* slashed;
    std::string described;
  } cases[] = {
      {"fixture.InitThrower", "fixture/InitThrower",
       "java.lang.ExceptionInInitializerError\n"
       "Caused by: java.lang.IllegalStateException: thrown by the fixture's initialiser\n"
       "\tat fixture.InitThrower.<clinit>("},
      {"fixture.InitNoClassDef", "fixture/InitNoClassDef",
       "java.lang.NoClassDefFoundError: fixture/Elsewhere\n\tat fixture.InitNoClassDef.<clinit>("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mainClass);
    Launch launch;
    launch.mainClass = c.mainClass;
    launch.classPath = {kClassesA};
    Outcome o = run(launch);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_TRUE(o.threw);
    // The runtime's two writers (the thread's name, the trace) reach the
    // file of this test in either order.
    EXPECT_TRUE(contains(o.err, "Exception in thread \"main\" ")) << o.err;
    EXPECT_TRUE(contains(o.err, c.described)) << o.err;
    EXPECT_TRUE(contains(o.out, "[JNILauncher] Searching for clazz " + std::string(c.slashed) +
                                    "\n[JNILauncher] Initialising clazz " + c.slashed +
                                    " failed!\n[JNILauncher] Destroying runtime.\n[JNILauncher] Done!\n"))
        << o.out;
    EXPECT_FALSE(contains(o.out, "Searching for clazz failed!")) << o.out;
    EXPECT_FALSE(contains(o.out, "must never run")) << o.out;
  }
}

// The failures that give 1, each with its last lines; the log file is
// still open for the caller's fall-back.
struct FailureCase {
  const char* name;
  std::string mainClass;
  enum { JDK, EMPTY_FOLDER, FAKE_LIBJVM } jre;
  std::string lastLines;  // "%JRE%" stands for the JRE folder
  const char* option = nullptr;
};

// Cases show their names in test output.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class JniLaunchFailureTest : public JniLaunchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JniLaunchFailureTest, GivesOneAndSaysWhy) {
  const FailureCase& c = GetParam();
  Launch launch;
  launch.mainClass = c.mainClass;
  launch.classPath = {kClassesA};
  if (c.option != nullptr) {
    launch.options = {c.option};
  }
  if (c.jre != FailureCase::JDK) {
    launch.jre = scratch_ + "/jre";
    ASSERT_EQ(mkdir(launch.jre.c_str(), 0755), 0);
  }
  if (c.jre == FailureCase::FAKE_LIBJVM) {
    ASSERT_EQ(mkdir((launch.jre + "/lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((launch.jre + "/lib/server").c_str(), 0755), 0);
    ASSERT_EQ(symlink(TEST_FIXTURE_LIBRARY, (launch.jre + "/lib/server/libjvm.so").c_str()), 0);
  }
  std::string last = c.lastLines;
  size_t at = last.find("%JRE%");
  if (at != std::string::npos) {
    last.replace(at, 5, launch.jre);
  }
  Outcome o = run(launch);
  EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
  EXPECT_FALSE(o.threw);
  ASSERT_GE(o.out.size(), last.size()) << o.out;
  EXPECT_EQ(o.out.substr(o.out.size() - last.size()), last) << o.out;
  EXPECT_EQ(o.logFile, o.out);
}

const std::string kLongestName = "fixture." + std::string(999 - 8, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, JniLaunchFailureTest,
    ::testing::Values(
        FailureCase{"MissingClass", "fixture.NoSuchClass", FailureCase::JDK,
                    "[JNILauncher] Searching for clazz fixture/NoSuchClass\n"
                    "[JNILauncher] Searching for clazz failed!\n"},
        FailureCase{"NoStaticMain", "fixture.NoMain", FailureCase::JDK,
                    "[JNILauncher] Searching for main method fixture/NoMain\n"
                    "[JNILauncher] Searching for main method failed!\n"},
        FailureCase{"NoLibjvm", "fixture.Report", FailureCase::EMPTY_FOLDER,
                    "[JNILaunch] [ERROR] Could not load dynamic library!\n"
                    "[JNILaunch] [ERROR] Unable to load JRE library!\n"},
        FailureCase{"LibraryWithoutCreateJavaVM", "fixture.Report", FailureCase::FAKE_LIBJVM,
                    "[JNILaunch] Identified JRE path as %JRE%/lib/server/libjvm.so\n"
                    "[JNILaunch] [ERROR] The JRE library has no JNI_CreateJavaVM!\n"},
        // A known option with a value the runtime refuses.
        FailureCase{"VirtualMachineNotCreated", "fixture.Report", FailureCase::JDK,
                    "[JNILaunch] JNI Option 1=-XX:MaxHeapSize=abc\n"
                    "[JNILauncher] Create Java VM Failed!\n",
                    "-XX:MaxHeapSize=abc"},
        // 999 characters still fit the class name buffer; 1000 do not.
        FailureCase{"LongestClassName", kLongestName, FailureCase::JDK,
                    "[JNILauncher] Searching for clazz fixture/" + kLongestName.substr(8) + "\n" +
                        "[JNILauncher] Searching for clazz failed!\n"},
        FailureCase{"TooLongClassName", kLongestName + "x", FailureCase::JDK,
                    "[JNILauncher] Main class name is longer than 999 characters!\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(JniLaunchTest, LoadsTheLibraryOfABundleHome) {
  // A bundle whose Contents/Home is the JDK: the second of the three paths.
  Launch launch;
  launch.mainClass = "fixture.Report";
  launch.jre = scratch_ + "/Skelvane-J-5-complete.plugin";
  launch.classPath = {kClassesA};
  launch.options = {reportOption()};
  ASSERT_EQ(mkdir(launch.jre.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((launch.jre + "/Contents").c_str(), 0755), 0);
  ASSERT_EQ(symlink(kJdk.c_str(), (launch.jre + "/Contents/Home").c_str()), 0);
  Outcome o = run(launch);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  EXPECT_TRUE(contains(o.out, "[JNILaunch] Identified JRE path as " + launch.jre +
                                  "/Contents/Home/lib/server/libjvm.so\n"))
      << o.out;
  EXPECT_EQ(reportValue(o.report, "class"), "fixture.Report");
}

TEST_F(JniLaunchTest, OptionsBeyondAHundredAreLeftOutWithALine) {
  Launch launch;
  launch.mainClass = "fixture.Report";
  launch.classPath = {kClassesA};
  launch.options = {reportOption()};
  for (int i = 1; i < 110; i++) {
    launch.options.push_back("-Dextra." + std::to_string(i) + "=" + std::to_string(i));
  }
  Outcome o = run(launch);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  // Option 0 is the class path, so 99 of the 110 JVM options fit.
  EXPECT_TRUE(contains(o.out, "[JNILaunch] JNI Option 99=-Dextra.98=98\n")) << o.out;
  EXPECT_FALSE(contains(o.out, "JNI Option 100=")) << o.out;
  for (int i = 99; i < 110; i++) {
    EXPECT_TRUE(contains(o.out, "[JNILaunch] [WARNING] More than 100 JVM options, leaving out -Dextra." +
                                    std::to_string(i) + "=" + std::to_string(i) + "\n"))
        << i;
  }
  EXPECT_EQ(reportValue(o.report, "argc"), "0");
}

// ---- the library search ------------------------------------------------

class LoadJvmLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = makeScratchFolder(); }
  void TearDown() override { removeTree(scratch_); }

  // Whether loadJVMLibrary gave a handle, and the lines it logged. It runs
  // in a child: the runtime takes its home from the path it was first
  // loaded by, which must not stay behind in this process.
  bool load(const std::string& jre, std::string* lines) {
    std::string logPath = scratch_ + "/log";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      setFileToLogTo(fopen(logPath.c_str(), "w"));
      void* handle = loadJVMLibrary(jre.c_str());
      fflush(fileToLogTo);
      _exit(handle != nullptr ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    *lines = stripLogPrefixes(readFile(logPath));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void makeFolders(const std::string& path) { ASSERT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0); }

  std::string scratch_;
};

TEST_F(LoadJvmLibraryTest, TriesTheThreeLayoutsInOrder) {
  std::string jre = scratch_ + "/jre";
  std::string lines;
  makeFolders(jre + "/Contents/Home/jre");
  // Only the third layout: a JRE inside a JDK's home.
  ASSERT_EQ(symlink((kJdk + "/lib").c_str(), (jre + "/Contents/Home/jre/lib").c_str()), 0);
  EXPECT_TRUE(load(jre, &lines));
  EXPECT_EQ(lines, "[JNILaunch] Identified JRE path as " + jre + "/Contents/Home/jre/lib/server/libjvm.so\n");
  // The second comes before it.
  ASSERT_EQ(symlink((kJdk + "/lib").c_str(), (jre + "/Contents/Home/lib").c_str()), 0);
  EXPECT_TRUE(load(jre, &lines));
  EXPECT_EQ(lines, "[JNILaunch] Identified JRE path as " + jre + "/Contents/Home/lib/server/libjvm.so\n");
  // And the first before both.
  ASSERT_EQ(symlink((kJdk + "/lib").c_str(), (jre + "/lib").c_str()), 0);
  EXPECT_TRUE(load(jre, &lines));
  EXPECT_EQ(lines, "[JNILaunch] Identified JRE path as " + jre + "/lib/server/libjvm.so\n");
}

TEST_F(LoadJvmLibraryTest, NoneLoadingGivesNull) {
  std::string jre = scratch_ + "/jre";
  std::string lines;
  // A file that is no library does not count.
  makeFolders(jre + "/lib/server");
  writeFile(jre + "/lib/server/libjvm.so", "not a library");
  EXPECT_FALSE(load(jre, &lines));
  EXPECT_EQ(lines, "[JNILaunch] [ERROR] Could not load dynamic library!\n");
  // Nor does a folder path too long for the 5000-byte buffer.
  EXPECT_FALSE(load("/" + std::string(4990, 'x'), &lines));
  EXPECT_EQ(lines, "[JNILaunch] [ERROR] Could not load dynamic library!\n");
}

// ---- the class path text -----------------------------------------------

// ---- the arguments' decoding ------------------------------------------------

TEST(Utf8ToUtf16, DecodesAsTheJdkDoes) {
  struct {
    const char* name;
    const char* text;
    std::vector<unsigned short> units;
  } cases[] = {
      {"empty", "", {}},
      {"ascii", "Ab ~", {0x41, 0x62, 0x20, 0x7E}},
      {"two bytes", "\xc3\xa9\xdf\xbf", {0xE9, 0x7FF}},
      {"three bytes", "\xe6\x97\xa5\xe0\xa0\x80\xef\xbf\xbf", {0x65E5, 0x800, 0xFFFF}},
      {"four bytes", "a\xf0\x9f\x98\x80" "b\xf4\x8f\xbf\xbf", {0x61, 0xD83D, 0xDE00, 0x62, 0xDBFF, 0xDFFF}},
      {"bytes that never start a character", "\x80\xbf\xc0\xc1\xf5\xff", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,
                                                                  0xFFFD, 0xFFFD}},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xf0\x8f\xbf\xbf",
       {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      // One replacement for each cut sequence, however far it went.
      {"cut sequences", "\xc3x\xe6\x97y\xf0\x9f\x98z", {0xFFFD, 0x78, 0xFFFD, 0x79, 0xFFFD, 0x7A}},
      {"cut at the end", "a\xf0\x9f\x98", {0x61, 0xFFFD}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      // An encoded surrogate is one invalid sequence, cut or whole.
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf\xed\xa0x\xed\x9f\xbf", {0xFFFD, 0xFFFD, 0xFFFD, 0x78, 0xD7FF}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned short> units(strlen(c.text) + 1, 0xABCD);
    int count = utf8ToUtf16(c.text, units.data());
    ASSERT_GE(count, 0) << c.name;
    EXPECT_EQ(std::vector<unsigned short>(units.begin(), units.begin() + count), c.units) << c.name;
    // Never more units than bytes.
    EXPECT_EQ(units[strlen(c.text)], 0xABCD) << c.name;
  }
}

TEST(GetClassPathFor, JoinsEntriesBehindThePrefix) {
  const char* entries[] = {"/a/x.jar", "/a/y.jar", "/b"};
  struct {
    int count;
    const char* expected;
  } cases[] = {{-1, ""}, {0, ""}, {1, "-Djava.class.path=/a/x.jar"}, {3, "-Djava.class.path=/a/x.jar:/a/y.jar:/b"}};
  for (const auto& c : cases) {
    char* text = getClassPathFor(c.count, entries);
    EXPECT_STREQ(text, c.expected) << c.count;
    free(text);
  }
}

TEST(GetClassPathFor, LeavesOutAnEntryThatWouldOverflowTheText) {
  std::string big(30000, 'b');
  const char* entries[] = {"/first", big.c_str(), "/last", big.c_str()};
  char* text = getClassPathFor(4, entries);
  // The first big entry fits behind "/first"; the second does not.
  EXPECT_EQ(std::string(text), "-Djava.class.path=/first:" + big + ":/last");
  free(text);
}
}  // namespace
