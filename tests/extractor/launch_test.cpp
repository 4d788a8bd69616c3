// The launch: the launch vector as java receives it, the launch properties
// file, the LSO options and the JRE compatibility result. "java" here is a
// shell script that writes its arguments into a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "extractor/launch.h"
#include "extractor/launchprops.h"
#include "formats/propsbuffer.h"
#include "tests/support/testfiles.h"

namespace {

// Launch files and LSO files are rows of zero-terminated texts; numbers are written in decimal by
// the overload below.
std::string field(const std::string& text) { return text + std::string(1, '\0'); }
std::string field(long number) { return field(std::to_string(number)); }

// Describes a launch file and turns it into bytes. The defaults form a small valid file of version
// 6, so a test sets only what it is about.
struct LaunchFile {
  int version = 6;
  std::string mainClass = "app.Main";
  std::string appName = "MyApp";
  // With 0 no memory option reaches java: the vectors of tests that leave this alone go straight
  // from the program to "-cp".
  int jvmMem = 0;
  int jvmStack = 0;
  std::vector<std::string> classpath;
  long classpathCount = -1;  // -1: the number of entries
  std::vector<std::string> extraArgs;
  // The counts are kept apart from the lists so that a test can claim more entries than the file
  // holds.
  long extraArgsCount = -1;
  std::string compatClass = "app.Compat";

  std::string bytes() const {
    // Fields have no names in the file, only positions, so this order and the version checks below
    // decide what each one means. A version 2 file, for example, stops after the extra arguments.
    std::string out = field(version) + field(mainClass) + field("") + field(appName) + field("") +
                      field(0) + field(jvmMem) + field(jvmStack);
    out += field(classpathCount < 0 ? (long)classpath.size() : classpathCount);
    for (auto& e : classpath) out += field(e);
    out += field(extraArgsCount < 0 ? (long)extraArgs.size() : extraArgsCount);
    for (auto& e : extraArgs) out += field(e);
    if (version >= 3) out += field(compatClass);
    if (version >= 4) out += field("") + field("");
    if (version >= 5) out += field(1) + field("-Dunused=1");
    if (version >= 6) out += field(0);
    return out;
  }
};

// A final line end adds no extra element, but an empty argument, recorded as an empty line, is
// kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

// Sets up a master folder with one app folder and SKApps in a temporary place, along with a
// property block holding one entry. Tests add the launch file, the fake java and the LSO file they
// need.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/extractor-launch-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    master = dir + "/master";
    fh = "Skelvane-Skelvane-5-complete";
    ASSERT_EQ(0, system(("mkdir -p '" + master + "/" + fh + "' '" + master + "/SKApps'").c_str()));
    // A block of zeros is an empty property list, so the property can be added straight away.
    props.assign(4096, 0);
    addPropertyChecked(props.data(), props.size(), true, "app_name", "A");
  }
  void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }

  // A java stand-in at path: records "$0" and each argument on its own
  // line into record, then exits with code.
  std::string javaScript(const std::string& path, const std::string& record, int code) {
    // The script writes to a .tmp name and then renames it. A rename shows the file complete or
    // not at all, so a test waiting for the record cannot read half of it. "$0" tells which path
    // was started.
    std::string script = "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                         record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\nexit " +
                         std::to_string(code) + "\n";
    writeFile(path, script, 0755);
    return path;
  }

  void writeLaunchFile(const LaunchFile& file) {
    writeFile(master + "/" + fh + "/SkelvaneLaunch", file.bytes());
  }

  std::vector<std::string> waitForRecord(const std::string& record) {
    // An app launch can return before the started script has written its record, so this polls
    // every 50 ms for up to 100 rounds, about 5 seconds.
    for (int i = 0; i < 100 && access(record.c_str(), F_OK) != 0; i++) usleep(50000);
    return lines(readFile(record));
  }

  // Launches in JRE test mode, which waits for java and returns its exit code.
  int compatibility(const std::string& java, int argc, char** argv) {
    return launchFromLaunchFile(master.c_str(), props.data(), argc, argv, fh.c_str(), "http://u/",
                                NULL, java.c_str(), LAUNCH_JRE_TEST, "/w/wrapper");
  }

  std::string dir, master, fh;
  std::vector<char> props;
};

TEST_F(Launch, CompatibilityTestVectorAndResult) {
  LaunchFile file;
  file.jvmMem = 512;
  file.jvmStack = 64;
  file.classpath = {"lib/a.jar", "b.jar"};
  file.extraArgs = {"--extra"};
  writeLaunchFile(file);
  std::string record = dir + "/args";
  char a0[] = "x", a1[] = "y z";
  char* args[] = {a0, a1};

  // Only exit code 72 means compatible; even 0, the usual success, does not.
  struct { int exitCode; bool compatible; } cases[] = {{72, true}, {0, false}, {3, false}};
  for (auto& c : cases) {
    // Removes the record of the case before, which could otherwise stand in for one that was not
    // written.
    unlink(record.c_str());
    std::string java = javaScript(dir + "/java", record, c.exitCode);
    EXPECT_EQ(c.exitCode, compatibility(java, 2, args));
    // This runs java a second time, so the record and the properties file checked below belong to
    // this run.
    EXPECT_EQ(c.compatible,
              checkAppJreCompatibility(master.c_str(), props.data(), 2, args, fh.c_str(),
                                       "http://u/", NULL, java.c_str(), "/w/wrapper"));
    std::vector<std::string> got = lines(readFile(record));
    // Ten elements: the program, two memory options, "-cp" and its value, the class, the
    // properties file, one extra argument and two user arguments.
    ASSERT_EQ(10u, got.size());
    std::string folder = master + "/" + fh;
    EXPECT_EQ(java, got[0]);
    EXPECT_EQ("-Xmx512m", got[1]);
    // The jvmStack field reaches java as -Xms, not as a stack size option.
    EXPECT_EQ("-Xms64m", got[2]);
    EXPECT_EQ("-cp", got[3]);
    // Each entry gets the app folder in front, and a colon joins them.
    EXPECT_EQ(folder + "/lib/a.jar:" + folder + "/b.jar", got[4]);
    EXPECT_EQ("app.Compat", got[5]);
    EXPECT_EQ(0u, got[6].find(folder + "/SKLaunchProperties-")) << got[6];
    EXPECT_EQ("--extra", got[7]);
    EXPECT_EQ("x", got[8]);
    // The argument with a blank arrives as one element, so no shell has split it on the way.
    EXPECT_EQ("y z", got[9]);

    // The launch properties file holds the run's properties and the
    // launch-time ones, candidate java as jre_name, and no trailing 0x00.
    std::string content = readFile(got[6]);
    // The length is given because the literal contains zero bytes: 15 for the name, 1, 1 for the
    // value and 1 make 18. Without it the string would end at the first zero.
    std::string expected = std::string("skstat_app_name\0A\0", 18) + "skstat_update_url" +
                           std::string(1, '\0') + "http://u/" + std::string(1, '\0') +
                           "skstat_app_dir" + std::string(1, '\0') + folder + std::string(1, '\0') +
                           "skstat_jre_name" + std::string(1, '\0') + java + std::string(1, '\0') +
                           "skstat_launched_from_dynprops" + std::string(1, '\0') + "/w/wrapper";
    EXPECT_EQ(expected, content);
  }
}

TEST_F(Launch, OldLaunchFileHasNoCompatibilityClass) {
  LaunchFile file;
  file.version = 2;
  // This argument must not show up in the record, since the vector ends before it.
  file.extraArgs = {"--extra"};
  writeLaunchFile(file);
  std::string record = dir + "/args";
  std::string java = javaScript(dir + "/java", record, 72);
  char a0[] = "x";
  char* args[] = {a0};
  EXPECT_EQ(72, compatibility(java, 1, args));
  // The empty main-class slot ends the vector: "-cp" and an empty class path.
  std::vector<std::string> expected = {java, "-cp", ""};
  EXPECT_EQ(expected, lines(readFile(record)));
}

TEST_F(Launch, JavaThatCannotStartIsIncompatible) {
  writeLaunchFile(LaunchFile());
  // A program that cannot be executed gives -1, which differs from the 72 that stands for
  // compatible.
  EXPECT_EQ(-1, compatibility(dir + "/no/such/java", 0, NULL));
}

TEST_F(Launch, AppLaunchWithPrivateJreAndLsoOptions) {
  LaunchFile file;
  file.classpath = {"fh.jar"};
  file.extraArgs = {"--extra"};
  writeLaunchFile(file);
  std::string jre = "Skelvane-TJ-3-complete";
  // The launch below names the JRE just "TJ"; the launcher has to find this complete folder from
  // it.
  ASSERT_EQ(0, system(("mkdir -p '" + master + "/" + jre + "/bin'").c_str()));
  std::string record = dir + "/args";
  javaScript(master + "/" + jre + "/bin/java", record, 0);
  // The LSO file holds a count followed by that many JVM options.
  writeFile(master + "/SKApps/JRE-LastSuccessfulOptions-" + jre,
            field(2) + field("-Xmx1g") + field("-Dx=y"));
  char a0[] = "x";
  char* args[] = {a0};

  EXPECT_EQ(0, launchApp(master.c_str(), props.data(), 1, args, fh.c_str(), "D", "http://dyn/",
                         "TJ", "/w/wrapper"));
  // Only bin/java was created, yet the program started is named after appName: the launcher puts a
  // copy beside java and runs that.
  std::string program = master + "/" + jre + "/bin/MyApp";
  std::vector<std::string> got = waitForRecord(record);
  std::string folder = master + "/" + fh;
  ASSERT_EQ(9u, got.size());
  EXPECT_EQ(program, got[0]);
  EXPECT_EQ("-cp", got[1]);
  EXPECT_EQ(folder + "/fh.jar", got[2]);
  // The stored options come after the class path and before the main class, because java passes
  // whatever follows the class to the app.
  EXPECT_EQ("-Xmx1g", got[3]);
  EXPECT_EQ("-Dx=y", got[4]);
  EXPECT_EQ("app.Main", got[5]);
  EXPECT_EQ(0u, got[6].find(folder + "/SKLaunchProperties-"));
  EXPECT_EQ("--extra", got[7]);
  EXPECT_EQ("x", got[8]);
  struct stat st;
  ASSERT_EQ(0, stat(program.c_str(), &st));
  // The copy has to end up open to all users, whatever mode the script had.
  EXPECT_EQ(0777u, st.st_mode & 0777);

  std::string content = readFile(got[6]);
  auto has = [&](const std::string& key, const std::string& value) {
    // The zero byte ties the value to the end of its key, so a longer key with the same start does
    // not match.
    return content.find(key + std::string(1, '\0') + value) != std::string::npos;
  };
  // The default URL and the dynamic one are stored side by side under different prefixes.
  EXPECT_TRUE(has("skstat_update_url", "D"));
  EXPECT_TRUE(has("skdyna_update_url", "http://dyn/"));
  // For a private JRE the short name is stored, whereas the compatibility test stores the path of
  // the candidate java.
  EXPECT_TRUE(has("skstat_jre_name", "TJ"));
  EXPECT_TRUE(has("skstat_jvm_options_count", "2"));
  EXPECT_TRUE(has("skstat_jvm_options_0", "-Xmx1g"));
  EXPECT_TRUE(has("skstat_jvm_options_1", "-Dx=y"));
}

TEST_F(Launch, ExistingAppCopyIsUsedAsItIs) {
  writeLaunchFile(LaunchFile());
  std::string jre = "Skelvane-TJ-3-complete";
  ASSERT_EQ(0, system(("mkdir -p '" + master + "/" + jre + "/bin'").c_str()));
  std::string record = dir + "/args";
  // Both programs exist here and write to different records. If bin/java were started, or copied
  // over MyApp, the record named wrong would appear.
  javaScript(master + "/" + jre + "/bin/java", dir + "/wrong", 0);
  javaScript(master + "/" + jre + "/bin/MyApp", record, 0);
  EXPECT_EQ(0, launchApp(master.c_str(), props.data(), 0, NULL, fh.c_str(), "http://u/", NULL,
                         "TJ", "/w/wrapper"));
  EXPECT_EQ(master + "/" + jre + "/bin/MyApp", waitForRecord(record).at(0));
  EXPECT_NE(0, access((dir + "/wrong").c_str(), F_OK));
}

TEST_F(Launch, MissingLaunchFileOrPrivateJreEndsWithOne) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. This
  // check has to come before the launch file is written; the next one needs that file, so that
  // only the JRE is missing.
  EXPECT_EXIT(compatibility("/bin/true", 0, NULL), ::testing::ExitedWithCode(1), "");
  writeLaunchFile(LaunchFile());
  EXPECT_EXIT(launchApp(master.c_str(), props.data(), 0, NULL, fh.c_str(), "u", NULL, "NoJRE", "/w"),
              ::testing::ExitedWithCode(1), "");
}

TEST_F(Launch, OversizedCountsStayWithinTheVectorAndClassPath) {
  LaunchFile file;
  file.version = 2;
  // Each entry takes about 968 bytes with its folder and separator, so the hundred together go
  // well over CLASSPATH_SIZE.
  for (int i = 0; i < 100; i++) file.classpath.push_back(std::string(900, 'c') + std::to_string(i));
  for (int i = 0; i < 600; i++) file.extraArgs.push_back("e" + std::to_string(i));
  writeLaunchFile(file);
  std::string record = dir + "/args";
  std::string java = javaScript(dir + "/java", record, 72);
  // Version 2: no compatibility class, so the vector would end at the
  // main-class slot; use an app launch to see every element instead.
  std::string jre = "Skelvane-TJ-3-complete";
  ASSERT_EQ(0, system(("mkdir -p '" + master + "/" + jre + "/bin'").c_str()));
  javaScript(master + "/" + jre + "/bin/java", record, 0);
  char a0[] = "last";
  char* args[] = {a0};
  EXPECT_EQ(0, launchApp(master.c_str(), props.data(), 1, args, fh.c_str(), "u", NULL, "TJ", "/w"));
  std::vector<std::string> got = waitForRecord(record);
  ASSERT_EQ((size_t)LAUNCH_SLOTS - 1, got.size());  // 499 elements, the 500th slot ends the vector
  EXPECT_EQ("-cp", got[1]);
  EXPECT_LT(got[2].size(), (size_t)CLASSPATH_SIZE);
  // Entries are left out whole when the room runs out. As one takes less than 1000 bytes, the
  // result must come within 1000 of the limit.
  EXPECT_GT(got[2].size(), (size_t)CLASSPATH_SIZE - 1000);
  EXPECT_EQ("app.Main", got[3]);
  EXPECT_EQ("e0", got[5]);
  // The program, "-cp", the class path, the class and the properties file take indexes 0 to 4. e0
  // is at 5, so e493 is at 498, the last usable index; the user argument "last" no longer fits.
  EXPECT_EQ("e493", got.back());
}

TEST_F(Launch, HugeCountsAtTheEndOfTheFileFinish) {
  LaunchFile file;
  file.version = 1;
  // The file claims two billion extra arguments and holds none. Reading has to stop at the size of
  // the vector, not at the count.
  file.extraArgsCount = 2000000000L;
  writeLaunchFile(file);
  std::string jre = "Skelvane-TJ-3-complete";
  ASSERT_EQ(0, system(("mkdir -p '" + master + "/" + jre + "/bin'").c_str()));
  std::string record = dir + "/args";
  javaScript(master + "/" + jre + "/bin/java", record, 0);
  writeFile(master + "/SKApps/JRE-LastSuccessfulOptions-" + jre, field(2000000000L) + field("-Da"));
  EXPECT_EQ(0, launchApp(master.c_str(), props.data(), 0, NULL, fh.c_str(), "u", NULL, "TJ", "/w"));
  std::vector<std::string> got = waitForRecord(record);
  ASSERT_EQ((size_t)LAUNCH_SLOTS - 1, got.size());
  EXPECT_EQ("-Da", got[3]);
  EXPECT_EQ("", got[4]);  // options missing at the end of the LSO file are empty
  // Options fill indexes 3 to 496 and stop there, leaving 497 for the main class and 498 for the
  // properties file. Without that room java would be started with no class to run.
  EXPECT_EQ("app.Main", got[LAUNCH_SLOTS - 3]);
}

TEST_F(Launch, PropertiesFileNamedForClockAndEntryCount) {
  std::string folder = dir + "/f";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  writeFile(folder + "/a", "");
  writeFile(folder + "/b", "");
  char path[5000];
  makeLaunchPropertiesFile(path, folder.c_str());
  std::string name = path;
  std::string prefix = folder + "/SKLaunchProperties-";
  ASSERT_EQ(0u, name.find(prefix));
  std::string rest = name.substr(prefix.size());
  size_t dash = rest.find('-');
  ASSERT_NE(std::string::npos, dash);
  // The part before the dash is the clock value, so it must consist of digits alone.
  EXPECT_EQ(rest.substr(0, dash).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ("4", rest.substr(dash + 1));  // ".", "..", a, b
  // A folder that cannot be read counts as having no entries, so the name ends in "-0"; a name is
  // still produced.
  makeLaunchPropertiesFile(path, (dir + "/missing").c_str());
  EXPECT_EQ('0', path[strlen(path) - 1]);
  EXPECT_EQ('-', path[strlen(path) - 2]);
}

TEST_F(Launch, UnwritablePropertiesFileEndsWith99) {
  std::vector<char> block(100, 0);
  addPropertyChecked(block.data(), block.size(), true, "a", "b");
  char path[5000];
  // The folder does not exist, so the file cannot be created under any name, and the process ends
  // with 99.
  EXPECT_EXIT(writeLaunchPropertiesFile(block.data(), (dir + "/missing").c_str(), path),
              ::testing::ExitedWithCode(99), "");
}

// Lets a write fail halfway. It must run in the child of a death test, because the limit applies
// to the whole process and a lowered hard limit cannot normally be raised again.
void writeUnderFileSizeLimit(const char* block, const char* folder, char* path) {
  struct rlimit limit = {16, 16};
  setrlimit(RLIMIT_FSIZE, &limit);
  // Going over the limit would otherwise kill the process by signal; ignored, it makes the write
  // fail with an error that the code can handle.
  signal(SIGXFSZ, SIG_IGN);
  writeLaunchPropertiesFile(block, folder, path);
  // Reached only if the write was taken as successful; 0 then fails the expected 99.
  exit(0);
}

TEST_F(Launch, ShortWriteOfPropertiesFileEndsWith99AndLeavesNoFile) {
  std::string folder = dir + "/f";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  std::vector<char> block(200, 0);
  // The property takes 11 + 1 + 100 = 112 bytes, well over the limit of 16, so the file can be
  // created but not completed.
  addPropertyChecked(block.data(), block.size(), true, "name", std::string(100, 'v').c_str());
  char path[5000];
  EXPECT_EXIT(writeUnderFileSizeLimit(block.data(), folder.c_str(), path),
              ::testing::ExitedWithCode(99), "");
  // ls -A also lists hidden names, so a leftover under any name in the folder makes this fail.
  EXPECT_EQ(0, system(("test -z \"$(ls -A '" + folder + "')\"").c_str()));
  // Without the limit the same block is written whole, with no final 0x00.
  writeLaunchPropertiesFile(block.data(), folder.c_str(), path);
  EXPECT_EQ(std::string(block.data(), propsLen(block.data())), readFile(path));
}

TEST_F(Launch, PropertiesFileNeverReplacesAnExistingFile) {
  // Files under every name the next 300 ms could give: the write must go
  // round them (a retry comes 500 ms later), leaving each one as it was.
  std::string folder = dir + "/f";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const int taken = 300;
  // Read before the files are made, so the time spent making them uses up part of the 300 ms they
  // cover.
  unsigned long now = (unsigned long)getCurrentTimeMillis();
  std::vector<std::string> others;
  for (int i = 0; i < taken; i++) {
    // ".", ".." and the files themselves are counted in the name.
    others.push_back(folder + "/SKLaunchProperties-" + std::to_string(now + i) + "-" +
                     std::to_string(taken + 2));
    writeFile(others.back(), "another run's properties");
  }
  std::vector<char> block(100, 0);
  addPropertyChecked(block.data(), block.size(), true, "a", "b");
  char path[5000];
  writeLaunchPropertiesFile(block.data(), folder.c_str(), path);
  EXPECT_EQ(std::string(block.data(), propsLen(block.data())), readFile(path));
  for (const std::string& other : others) {
    // The path must be a new one, and the contents must be unchanged: an append or a truncation of
    // a file already there would show in the next check.
    ASSERT_NE(other, std::string(path));
    ASSERT_EQ("another run's properties", readFile(other)) << other;
  }
}

TEST_F(Launch, LaunchPropertiesWithoutDynamicUrl) {
  size_t capacity = 0;
  // The block is allocated by the call and belongs to the caller. Its capacity is the used length
  // of the given properties plus LAUNCH_PROPS_EXTRA, the room for the launch-time entries.
  char* block = createLaunchProperties(props.data(), "D", NULL, "/m/F", "J", "/w", &capacity);
  EXPECT_EQ((size_t)propsLen(props.data()) + LAUNCH_PROPS_EXTRA, capacity);
  std::string content(block, propsLen(block));
  // Without a dynamic URL the key is left out altogether, not stored with an empty value.
  EXPECT_EQ(std::string::npos, content.find("skdyna_update_url"));
  // The length is 17 + 1 + 1 + 1 = 20. Including the zero after the value makes sure that it is
  // exactly "D".
  EXPECT_NE(std::string::npos, content.find(std::string("skstat_update_url\0D\0", 20)));
  free(block);
}

}  // namespace
