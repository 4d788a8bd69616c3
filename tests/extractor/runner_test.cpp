// The runner.cfg launcher: the file format, imports, environment tokens,
// and whole runs in child processes (script mode, and run mode replacing
// the child with runner_probe).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extractor/runner.h"
#include "tests/support/testfiles.h"

// run() hands over to the start-up flow, which these tests never enter.
[[noreturn]] void extractWrapperTail(char*, int, char**, int, char**, bool) {
  // Reaching this stub ends the test process at once, so a run() that wrongly went on past its
  // check of the argument vector shows up as a crash and cannot pass.
  abort();
}

namespace {

using Strings = std::vector<std::string>;

// A command or import list as the runner keeps it.
struct ArgList {
  // Slots start as null so that the destructor can free the whole array. The constructor fills at
  // most RUNNER_COMMAND_SLOTS - 1 of them, one less than the array holds, which is the same limit
  // that the tests pass for a command list.
  char* slots[RUNNER_COMMAND_SLOTS] = {};
  int count = 0;
  explicit ArgList(const Strings& texts = {}) {
    for (const std::string& t : texts) addArgs(slots, &count, RUNNER_COMMAND_SLOTS - 1, t.c_str());
  }
  ~ArgList() {
    // Walks the whole array and not just the first count slots, because free(NULL) does nothing.
    // Each filled slot must therefore own a malloc'ed string of its own: two slots sharing one
    // string would be a double free.
    for (char* s : slots) free(s);
  }
  Strings strings() const {
    Strings out;
    for (int i = 0; i < count; i++) out.push_back(slots[i]);
    return out;
  }
};

// A fresh folder that is the working folder while the test runs.
class RunnerFolder : public ::testing::Test {
 protected:
  // The runner opens runner.cfg by its bare name, so each test needs a working folder of its own.
  // The pattern must be a writable array because mkdtemp replaces the X's in place. The old
  // working folder is recorded before the change, since TearDown has to go back to it.
  void SetUp() override {
    char pattern[] = "/tmp/runner-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so that the next test's getcwd still finds a valid
    // place. gtest runs TearDown even after a failed SetUp: if previous was not set yet, chdir("")
    // fails and the assertion returns before the rm command runs.
    ASSERT_EQ(chdir(previous.c_str()), 0);
    std::string command = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string folder, previous;
};

// ---- the entry -------------------------------------------------------------

// Without even a program path neither the start-up flow (the stub above
// would abort) nor the script runner starts.
TEST(RunnerEntry, EmptyArgumentVector) {
  char* empty[] = {NULL};
  // argc, argv and returnCode are globals through which the runner gets its input and reports its
  // result. Each call below starts from returnCode 0, so the values 1 from run() and -1 from
  // runScriptRunner() are set by these calls.
  argc = 0;
  argv = empty;
  returnCode = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(NULL), nullptr);
  EXPECT_EQ(returnCode, 1);
  returnCode = 0;
  runScriptRunner();
  EXPECT_EQ(returnCode, -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The global still points at the local array, which ends with this test, so it is cleared here.
  argv = NULL;
  returnCode = 0;
}

// ---- names ---------------------------------------------------------------

TEST(RunnerNames, ChopPathAndExe) {
  // Both '/' and '\' separate folders, and one lower-case ".exe" is cut from the end. "a/b\c.exe"
  // becomes "c.exe" by chopPath and "c" by chopExe, while "x.exe.exe" loses one ending and keeps
  // "x.exe", and "tool.EXE" stays whole.
  const std::pair<const char*, const char*> chopped[] = {
      {"/apps/tool.exe", "tool"}, {"C:\\apps\\tool.exe", "tool"}, {"tool", "tool"},
      {"a/b\\c.exe", "c"},        {"dir/", ""},                   {"tool.EXE", "tool.EXE"},
      {"x.exe.exe", "x.exe"},     {".exe", ""},                   {"exe", "exe"},
  };
  for (const auto& c : chopped) {
    // chopPath and chopExe change the text in place, so each literal is copied first. strcpy
    // checks no length: the longest row has 16 characters, and a row of 64 or more would need a
    // larger buffer.
    char text[64];
    strcpy(text, c.first);
    chopPath(text);
    chopExe(text);
    EXPECT_STREQ(text, c.second) << c.first;
  }
}

// ---- the file format -----------------------------------------------------

struct EntryCase {
  const char* name;
  std::string file;
  int result;
  Strings args;
};

TEST(RunnerEntries, ReadEntry) {
  const std::string lf = "tool:java\ntool:-jar\nother:x\ntool:a:b\ntoolx:no\n";
  // The name ends at the first ':', so "tool:a:b" gives "a:b", and it must match whole, so "toolx"
  // does not count. A line is taken once its end is read: "tool:java\ntool:-jar" yields just
  // "java", and a lone "tool:java" yields -1. The ".exe" cut on names in the file happens once,
  // which leaves "tool.exe.exe" as "tool.exe", no match for "tool".
  const EntryCase cases[] = {
      {"LF", lf, 0, {"java", "-jar", "a:b"}},
      {"CR LF", "tool:java\r\ntool:-jar\r\nother:x\r\ntool:a:b\r\ntoolx:no\r\n", 0,
       {"java", "-jar", "a:b"}},
      {"CR", "tool:java\rtool:-jar\r", 0, {"java", "-jar"}},
      {"last line without end", "tool:java\ntool:-jar", 0, {"java"}},
      {".exe cut from names", "tool.exe:java\ntool.EXE:no\ntool.exe.exe:no\n", 0, {"java"}},
      {"no ':' is all name", "tool\ntool:\n", 0, {"", ""}},
      {"no matching line", "other:x\ntoo:y\n", -1, {}},
      {"only an unended line", "tool:java", -1, {}},
      {"empty file", "", -1, {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(c.file.data(), 1, c.file.size(), f);
    // Moves back to the start for reading. C also asks for a positioning call between writing to a
    // stream and reading from it.
    rewind(f);
    ArgList list;
    EXPECT_EQ(readEntry(f, "tool", list.slots, &list.count, RUNNER_COMMAND_SLOTS - 1), c.result);
    fclose(f);
    EXPECT_EQ(list.strings(), c.args);
  }
}

TEST(RunnerEntries, OverlongFieldsAreCutAt1023) {
  // Both fields are 477 characters over the limit. The third line shows that the rest of an
  // overlong field is consumed and not taken for a new line: "after" still arrives as the second
  // argument.
  const std::string longArg(1500, 'a'), longName(1500, 'n');
  const std::string file = "tool:" + longArg + "\n" + longName + ":x\ntool:after\n";
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(file.data(), 1, file.size(), f);
  rewind(f);
  ArgList list;
  // Nothing between the start and end of a capture may leave the test, because gtest allows one
  // capture of standard output at a time and the next one would abort. That is why the ASSERT on
  // the file stands before it.
  testing::internal::CaptureStdout();
  int result = readEntry(f, "tool", list.slots, &list.count, RUNNER_COMMAND_SLOTS - 1);
  std::string out = testing::internal::GetCapturedStdout();
  fclose(f);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list.strings(), (Strings{std::string(1023, 'a'), "after"}));
  // Once per field and line.
  EXPECT_EQ(out, "Config entry command too large\nConfig entry name too large\n");
}

TEST(RunnerEntries, MoreLinesThanSlots) {
  std::string file;
  for (int i = 0; i < 120; i++) file += "tool:a" + std::to_string(i) + "\n";
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(file.data(), 1, file.size(), f);
  rewind(f);
  ArgList list;
  // The limit passed here is the import limit, which is smaller than the array. Of the lines a0 to
  // a119 the first 100 are kept, so the list ends with "a99", and the line after it makes the call
  // return RUNNER_TOO_MANY.
  EXPECT_EQ(readEntry(f, "tool", list.slots, &list.count, RUNNER_IMPORT_SLOTS), RUNNER_TOO_MANY);
  fclose(f);
  EXPECT_EQ(list.count, RUNNER_IMPORT_SLOTS);
  EXPECT_EQ(list.strings().back(), "a99");
}

// ---- environment tokens --------------------------------------------------

TEST(RunnerEnv, ReplaceEnvStrings) {
  // These variables stay set in the test process for the tests that run later. RUNNER_T_UNSET is
  // removed explicitly so that a variable from the caller's environment cannot change the result.
  setenv("RUNNER_T_SHORT", "/h", 1);
  setenv("RUNNER_T_LONG", "/a/much/longer/value/than/its/token", 1);
  setenv("RUNNER_T_PCT", "50%x", 1);
  unsetenv("RUNNER_T_UNSET");
  // Each '%' pairs with the next one, and the text between is looked up as a name. An unknown name
  // is kept with both its signs and the scan goes on behind it: in
  // "a%RUNNER_T_UNSET%b%RUNNER_T_SHORT%c" the first token stays, "b" is copied, and the second
  // becomes "/h".
  const std::pair<const char*, const char*> cases[] = {
      {"%RUNNER_T_SHORT%/app.jar", "/h/app.jar"},
      {"%RUNNER_T_LONG%/x", "/a/much/longer/value/than/its/token/x"},
      {"%RUNNER_T_UNSET%", "%RUNNER_T_UNSET%"},
      {"100%", "100%"},
      {"%%", "%%"},
      // Adjacent tokens: the scan goes on right after the first value.
      {"%RUNNER_T_SHORT%%RUNNER_T_LONG%", "/h/a/much/longer/value/than/its/token"},
      {"a%RUNNER_T_UNSET%b%RUNNER_T_SHORT%c", "a%RUNNER_T_UNSET%b/hc"},
      // A value is not scanned for tokens itself.
      {"%RUNNER_T_PCT%%RUNNER_T_SHORT%", "50%x/h"},
      // '%' pairs up in order: " and " is the first name, the last '%' stays open.
      {"50% and %RUNNER_T_SHORT%", "50% and %RUNNER_T_SHORT%"},
      {"-Dp=%RUNNER_T_SHORT%:%RUNNER_T_SHORT%", "-Dp=/h:/h"},
  };
  for (const auto& c : cases) {
    ArgList list({c.first});
    EXPECT_EQ(replaceEnvStrings(list.slots, list.count), 0);
    EXPECT_EQ(list.strings(), Strings{c.second}) << c.first;
  }
}

TEST(RunnerEnv, ReplacementPast1023IsRefused) {
  setenv("RUNNER_T_BIG", std::string(600, 'v').c_str(), 1);
  // Each value alone would fit, but two of 600 characters make 1200, which is past 1023.
  ArgList list({"ok", "%RUNNER_T_BIG%%RUNNER_T_BIG%"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(replaceEnvStrings(list.slots, list.count), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("longer than 1023 characters"), std::string::npos) << out;
  // The text shrinks from 1016 to 1002 characters and stays under the limit. The variable is set
  // after the list is built, which is early enough because tokens are looked up when
  // replaceEnvStrings runs.
  ArgList fits({std::string(1000, 'x') + "%RUNNER_T_SHORT%"});
  setenv("RUNNER_T_SHORT", "/h", 1);
  EXPECT_EQ(replaceEnvStrings(fits.slots, fits.count), 0);
  EXPECT_EQ(fits.strings(), Strings{std::string(1000, 'x') + "/h"});
}

// ---- imports -------------------------------------------------------------

std::string importFile() {
  std::string file =
      "base:-Xmx64m\n"
      "three:one\nthree:two\nthree:three\n"
      "nested:x\nnested:[base]\n"
      "firstnotagain:[base]\nfirstnotagain:z\n"
      "loop:a\nloop:[loop]\n";
  // One line more than the 100 arguments that a single import may bring.
  for (int i = 0; i < 101; i++) file += "big:b" + std::to_string(i) + "\n";
  return file;
}

struct ImportCase {
  const char* name;
  Strings before;
  int result;
  Strings after;  // checked when result is 0
  // Must occur somewhere in the output. An empty text is found in any output, so rows with "" do
  // not claim that nothing was printed.
  const char* message;
};

using RunnerImports = RunnerFolder;

TEST_F(RunnerImports, ReplaceImportStrings) {
  writeFile("runner.cfg", importFile());
  // Fills the list to its limit of RUNNER_COMMAND_SLOTS - 1 entries. Putting three arguments in
  // the place of "[three]" needs two slots more, so the import is refused.
  Strings full(RUNNER_COMMAND_SLOTS - 2, "x");
  full.push_back("[three]");
  // The first imported argument takes the place of the import, the others go in behind it, and the
  // scan moves on to the next slot. So "[nested]" becomes "x", "[base]" and the latter is expanded
  // in its turn, while the "[base]" that "[firstnotagain]" puts first is passed over. "[loop]"
  // grows the list by one on each turn until the limit stops it.
  const ImportCase cases[] = {
      {"one argument", {"java", "[base]", "-jar"}, 0, {"java", "-Xmx64m", "-jar"}, ""},
      {"three arguments keep the order",
       {"java", "[three]", "tail", "end"}, 0, {"java", "one", "two", "three", "tail", "end"}, ""},
      {"a later imported argument is expanded", {"[nested]"}, 0, {"x", "-Xmx64m"}, ""},
      {"the first imported argument is not", {"[firstnotagain]", "k"}, 0, {"[base]", "z", "k"}, ""},
      {"text after ']' ignored", {"java", "[base]rest"}, 0, {"java", "-Xmx64m"}, ""},
      {"missing entry stays", {"java", "[missing]"}, 0, {"java", "[missing]"},
       "could not find import entry\n"},
      {"no ']' stays", {"java", "[base"}, 0, {"java", "[base"}, "without ']'"},
      {"more than 100", {"java", "[big]"}, -1, {}, "more than 100 arguments"},
      {"past the command list", full, -1, {}, "more than 499 arguments"},
      {"endless self-import", {"[loop]"}, -1, {}, "more than 499 arguments"},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArgList list(c.before);
    testing::internal::CaptureStdout();
    int result = replaceImportStrings(list.slots, &list.count);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(list.strings(), c.after);
    }
    // After a refusal the contents of the list are left open, but its count must still lie within
    // the array.
    EXPECT_LE(list.count, RUNNER_COMMAND_SLOTS - 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST_F(RunnerImports, NoConfigFileForImport) {
  ArgList list({"java", "[base]"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(replaceImportStrings(list.slots, &list.count), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(list.strings(), (Strings{"java", "[base]"}));
  EXPECT_EQ(out, "could not find config file for import: runner.cfg\n");
}

// ---- whole runs, each in a child process ----------------------------------

struct ChildRun {
  int status;  // exit code; -1 when the child did not exit normally
  std::string out;
};

// Runs the runner in a forked child that shares the test's working folder. When the runner starts
// its command, the probe replaces the child, writes probe.out into that folder and exits with 42.
// Otherwise runScriptRunner returns and the child exits with returnCode.
class RunnerRun : public RunnerFolder {
 protected:
  void SetUp() override {
    RunnerFolder::SetUp();
    ASSERT_EQ(mkdir("bin", 0755), 0);
    // "java" on the child's PATH is the probe.
    ASSERT_EQ(symlink(RUNNER_PROBE_PATH, "bin/java"), 0);
  }

  // Runs the script runner the way main would, with args as the argument
  // vector and the environment changed as given; the child's exit code is
  // what main would return.
  ChildRun runRunner(const Strings& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
    // Text still waiting in the buffers would be copied into the child, whose own flush would then
    // write it into stdout.txt and spoil the comparisons of the output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(120);
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
      // The test's bin folder comes first, so its "java" is found before an installed one.
      std::string path = folder + "/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
      setenv("PATH", path.c_str(), 1);
      for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
      // The extra zeroed element gives the vector the terminating NULL that a real argv has. The
      // copies are not freed, since the child is either replaced or exits.
      char** vector = (char**)calloc(args.size() + 1, sizeof(char*));
      for (size_t i = 0; i < args.size(); i++) vector[i] = strdup(args[i].c_str());
      argc = (int)args.size();
      argv = vector;
      runScriptRunner();
      fflush(stdout);
      // _exit keeps the child from running the exit handlers inherited from the test process, but
      // it does not flush streams, hence the fflush before it. The mask turns a returnCode of -1
      // into the 255 that the failure rows expect.
      _exit(returnCode & 0xff);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    ChildRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(folder + "/stdout.txt");
    return r;
  }

  // What the probe received, argv[0] first; empty when it did not run.
  Strings probeArgs() {
    std::string data = readFile(folder + "/probe.out");
    Strings out;
    size_t start = 0;
    // A NUL ends each element and does not merely separate them, so an empty argument is kept:
    // "a", NUL, NUL gives "a" and "".
    for (size_t i = 0; i < data.size(); i++)
      if (data[i] == 0) {
        out.push_back(data.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }
};

TEST_F(RunnerRun, ToolExample) {
  writeFile("runner.cfg", "tool:java\ntool:-jar\ntool:%HOME%/app.jar\n");
  ChildRun r = runRunner({"/apps/tool.exe", "a", "b"}, {{"HOME", "/home/tester"}});
  EXPECT_EQ(r.status, 42) << r.out;
  EXPECT_EQ(probeArgs(), (Strings{"java", "-jar", "/home/tester/app.jar", "a", "b"}));
  EXPECT_EQ(r.out, "");
}

TEST_F(RunnerRun, FullCommandList) {
  writeFile("runner.cfg", "tool:java\n");
  Strings args = {"tool"};
  // Together with the program name this makes RUNNER_COMMAND_SLOTS - 1 arguments. "java" takes the
  // place of the name, so the command is exactly full and must still start.
  for (int i = 1; i < RUNNER_COMMAND_SLOTS - 1; i++) args.push_back("a" + std::to_string(i));
  ChildRun r = runRunner(args);
  EXPECT_EQ(r.status, 42) << r.out;
  Strings expected = args;
  expected[0] = "java";
  EXPECT_EQ(probeArgs(), expected);
}

TEST_F(RunnerRun, ImportsAndCrLf) {
  writeFile("runner.cfg", "base:-Xmx64m\r\ntool:java\r\ntool:[base]\r\ntool:-jar\r\ntool:unended");
  ChildRun r = runRunner({"tool", "x"});
  EXPECT_EQ(r.status, 42) << r.out;
  EXPECT_EQ(probeArgs(), (Strings{"java", "-Xmx64m", "-jar", "x"}));
}

TEST_F(RunnerRun, DebugIsPassedOn) {
  writeFile("runner.cfg", "tool:java\ntool:-jar\n");
  ChildRun r = runRunner({"./tool", "-DEBUG", "x"});
  EXPECT_EQ(r.status, 42) << r.out;
  EXPECT_EQ(probeArgs(), (Strings{"java", "-jar", "-DEBUG", "x"}));
  // The trace lines are written out before the process is replaced.
  EXPECT_NE(r.out.find("name: tool\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tool[java]\ntool[-jar]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CMD:[java]\nCMD:[-jar]\nCMD:[-DEBUG]\nCMD:[x]\ndone printing commands\n"),
            std::string::npos)
      << r.out;
}

// The trace lines of imports, environment tokens, overlong fields and the
// quoting of a program path with a blank.
TEST_F(RunnerRun, DebugTraceLines) {
  ASSERT_EQ(mkdir("with space", 0755), 0);
  std::string program = folder + "/with space/probe";
  ASSERT_EQ(symlink(RUNNER_PROBE_PATH, program.c_str()), 0);
  const std::string longArg(1100, 'a'), longName(1100, 'n');
  writeFile("runner.cfg", "base:-Xmx64m\nbase:-Dy\nother:" + longArg + "\n" + longName +
                              ":x\ntool:" + program + "\ntool:[base]\ntool:%RUNNER_T_DIR%/a\n");
  ChildRun r = runRunner({"tool", "-DEBUG"}, {{"RUNNER_T_DIR", "/d"}});
  EXPECT_EQ(r.status, 42) << r.out;
  // The quotes are part of the argument list that the program receives. Status 42 shows that the
  // program was still found under its path without them.
  EXPECT_EQ(probeArgs(), (Strings{"\"" + program + "\"", "-Xmx64m", "-Dy", "/d/a", "-DEBUG"}));
  const std::string expected[] = {
      "Config entry command too large other[" + std::string(1023, 'a') + "]\n",
      "Config entry name too large " + std::string(1023, 'n') + "\n",
      "Found import request for base\n",
      "found import entry OK (2 args)\nIMPARG:-Xmx64m\nIMPARG:-Dy\n",
      "ENV:RUNNER_T_DIR->/d\n",
      "wrapping " + program + "\nwrapped \"" + program + "\"\n",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    size_t found = r.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line.substr(0, 60) << "\n--- in ---\n" << r.out;
    // The search for the next text starts behind this one, so the table also fixes the order of
    // the trace lines. A missing text leaves the position alone, and the others are still looked
    // for.
    if (found != std::string::npos) at = found + line.size();
  }
}

TEST_F(RunnerRun, ProgramWithBlankIsQuotedInTheList) {
  ASSERT_EQ(mkdir("with space", 0755), 0);
  std::string program = folder + "/with space/probe";
  ASSERT_EQ(symlink(RUNNER_PROBE_PATH, program.c_str()), 0);
  writeFile("runner.cfg", "tool:" + program + "\ntool:-v\n");
  ChildRun r = runRunner({"tool"});
  EXPECT_EQ(r.status, 42) << r.out;
  EXPECT_EQ(probeArgs(), (Strings{"\"" + program + "\"", "-v"}));
}

TEST_F(RunnerRun, ProgramThatCannotStart) {
  writeFile("runner.cfg", "tool:/nonexistent/program\n");
  ChildRun r = runRunner({"tool"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "command run failed\n");
  EXPECT_TRUE(probeArgs().empty());
}

TEST_F(RunnerRun, ScriptMode) {
  writeFile("runner.cfg", "tool:java\ntool:-jar\ntool:x.jar\n");
  ChildRun r = runRunner({"/apps/tool", "-GENERATESCRIPT", "s.sh", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Generating Bash script\n");
  EXPECT_EQ(readFile(folder + "/s.sh"), "#/bin/sh\n# tool\njava -jar x.jar  &\n");
  EXPECT_TRUE(probeArgs().empty());
}

struct FailureCase {
  const char* name;
  std::string file;  // runner.cfg; not written when empty
  Strings args;
  int status;
  std::string out;
};

TEST_F(RunnerRun, Failures) {
  Strings many = {"tool"};
  // One argument more than in FullCommandList, so the command would need the slot beyond its
  // limit.
  for (int i = 0; i < RUNNER_COMMAND_SLOTS - 1; i++) many.push_back("a");
  const FailureCase cases[] = {
      {"no runner.cfg", "", {"tool"}, 255, "could not find config file: runner.cfg\n"},
      {"no entry", "other:java\n", {"tool"}, 255, "could not find config entry\n"},
      {"script name missing", "tool:java\n", {"tool", "-GENERATESCRIPT"}, 1,
       "You must specify a script name\n"},
      {"script cannot be created", "tool:java\n", {"tool", "-GENERATESCRIPT", "no/such/s.sh"}, 1,
       "Generating Bash script\ncould not create script file: no/such/s.sh\n"},
      {"too many arguments", "tool:java\n", many, 255, "Command has more than 499 arguments\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one folder, so the file of the row before must go, above all for a row that
    // expects none. probe.out is not removed: a probe started by mistake would fail the later rows
    // too.
    unlink("runner.cfg");
    if (!c.file.empty()) writeFile("runner.cfg", c.file);
    ChildRun r = runRunner(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(probeArgs().empty());
  }
}

}  // namespace
