#include "core/spawner.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/files.h"
#include "core/installmode.h"
#include "testsupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

extern char** environ;

class CoreSpawning : public testing::Test {
 protected:
  void SetUp() override { scratch = makeScratchFolder(); }
  void TearDown() override { removeTree(scratch); }
  std::string at(const std::string& name) { return scratch + "/" + name; }
  // A script that writes its own path, its argument count and each
  // argument, one per line, into `out`.
  std::string argumentRecorder(const std::string& out) {
    std::string path = at("record.sh");
    // The quoted "$@" keeps an argument with blanks on one line. `out` stands between single
    // quotes in the script, so its path must not contain one.
    writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" > '" + out + "'\n");
    // The script is started as a program itself, so it needs the execute bit.
    chmod(path.c_str(), 0755);
    return path;
  }
  // Runs `/bin/sh -c script` and returns runSpawnerAndWait's result.
  int runShell(const char* script, const char* folder = NULL) {
    Spawner s = createSpawner();
    setSpawnerExe(s, "/bin/sh");
    addSpawnerArg(s, "-c");
    addSpawnerArg(s, script);
    int result = folder == NULL ? runSpawnerAndWait(s) : runSpawnerAndWait(s, folder);
    deleteSpawner(s);
    return result;
  }
  std::string scratch;
};

TEST_F(CoreSpawning, PassesExactlyTheGivenArguments) {
  std::string out = at("args.txt");
  std::string script = argumentRecorder(out);
  CaptureStdout();
  Spawner s = createSpawner();
  setSpawnerExe(s, script.c_str());
  addSpawnerArg(s, "a b");
  // Blanks, quotes and a dollar sign must arrive unchanged, which they would not if a shell read
  // the command again.
  addSpawnerArg(s, "c'd \"$HOME\"");
  EXPECT_EQ(runSpawnerAndWait(s), 0);
  deleteSpawner(s);
  std::string log = stripLogPrefixes(GetCapturedStdout());
  // The script's path is $0 and is not part of $#, so two added arguments give the count 2.
  EXPECT_EQ(readFile(out), script + "\n2\na b\nc'd \"$HOME\"\n");
  // The comparison stops before "Spawn call done"; the rest of that line is not checked.
  EXPECT_EQ(log.substr(0, log.find("Spawn call done")),
            "[Spawner] Creating spawner\n[Spawner] Setting spawner exe to " + script + "\n[Spawner] Appended argument " +
                script + "\n[Spawner] Appended argument a b\n[Spawner] Appended argument c'd \"$HOME\"\n" +
                "Spawn call returned 0.\n");
}

TEST_F(CoreSpawning, ResultFollowsHowTheChildEnded) {
  // A child ended by a signal has failed, through either form, and the log
  // names the signal.
  struct Case {
    const char* script;
    int result;
    int signal;
    const char* name;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, NULL},
      {"exit 3", 3, 0, NULL},
      {"exit 255", 255, 0, NULL},
      {"kill -KILL $$", -1, SIGKILL, "SIGKILL"},
      {"kill -TERM $$", -1, SIGTERM, "SIGTERM"},
      {"kill -SEGV $$", -1, SIGSEGV, "SIGSEGV"},
      {"kill -XFSZ $$", -1, SIGXFSZ, "SIGXFSZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string line;
    if (c.name != NULL) {
      line = std::string(" was ended by ") + c.name + " (signal " + std::to_string(c.signal) + ")\n";
    }
    CaptureStdout();
    EXPECT_EQ(runShell(c.script), c.result);
    std::string log = stripLogPrefixes(GetCapturedStdout());
    EXPECT_NE(log.find("Spawn call done "), std::string::npos);
    EXPECT_EQ(log.find(" was ended by ") != std::string::npos, c.name != NULL) << log;
    if (c.name != NULL) {
      EXPECT_NE(log.find("[Spawner] /bin/sh (child "), std::string::npos) << log;
      EXPECT_NE(log.find(line), std::string::npos) << log;
    }

    const char* argv[] = {"/bin/sh", "-c", c.script, NULL};
    int signal = -7;
    CaptureStdout();
    EXPECT_EQ(spawnAndWait((char* const*)argv, NULL, &signal), c.result);
    log = stripLogPrefixes(GetCapturedStdout());
    EXPECT_EQ(signal, c.signal);
    if (c.name == NULL) {
      EXPECT_EQ(log, "");  // a plain run logs nothing
    } else {
      EXPECT_EQ(log.rfind("[Spawner] /bin/sh (child ", 0), 0u) << log;
      EXPECT_EQ(log.substr(log.size() - std::min(log.size(), line.size())), line) << log;
    }
  }
}

TEST_F(CoreSpawning, MissingProgramCannotStart) {
  std::string missing = at("no-such-program");
  for (bool wait : {true, false}) {
    Spawner s = createSpawner();
    setSpawnerExe(s, missing.c_str());
    // Capturing starts after the set-up, so the launch error is the whole text to compare.
    CaptureStdout();
    EXPECT_EQ(wait ? runSpawnerAndWait(s) : runSpawnerAndContinue(s), -1);
    EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "Launch Error 2.\n");
    deleteSpawner(s);
  }
  // No search of the PATH: a bare name is a path in the working folder.
  Spawner s = createSpawner();
  setSpawnerExe(s, "sh");
  CaptureStdout();
  // If the working folder happens to hold an entry named sh, the outcome is not predictable and is
  // left unchecked.
  if (access("sh", F_OK) != 0) {
    EXPECT_EQ(runSpawnerAndWait(s), -1);
  }
  GetCapturedStdout();
  deleteSpawner(s);
}

TEST_F(CoreSpawning, HoldsAtMost499Entries) {
  // sh, -c, the script, then 496 more: 499 entries, "$0" taking the first.
  std::string out = at("count.txt");
  std::string script = "echo $# > '" + out + "'";
  std::vector<std::string> extra;
  // One string more than fits: arg0 to arg495 are accepted and arg496 is the one refused.
  for (int i = 0; i < 497; i++) extra.push_back("arg" + std::to_string(i));
  Spawner s = createSpawner();
  CaptureStdout();
  setSpawnerExe(s, "/bin/sh");
  addSpawnerArg(s, "-c");
  addSpawnerArg(s, script.c_str());
  for (int i = 0; i < 496; i++) addSpawnerArg(s, extra[i].c_str());
  // Slots 0 to 2 hold sh, -c and the script, so arg0 is in slot 3 and arg495 in slot 498.
  EXPECT_STREQ(s[498], "arg495");
  std::string before = GetCapturedStdout();
  EXPECT_EQ(countOf(before, "WARNING"), 0);
  CaptureStdout();
  addSpawnerArg(s, extra[496].c_str());
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[Spawner] WARNING: couldn't append argument arg496\n");
  // The refused argument must not land in the last slot: an argument array handed to a new program
  // has to end with a null pointer.
  EXPECT_EQ(s[SPAWNER_SLOTS - 1], nullptr);
  CaptureStdout();
  EXPECT_EQ(runSpawnerAndWait(s), 0);
  GetCapturedStdout();
  deleteSpawner(s);
  // Of the 496 extra arguments, sh takes arg0 as $0, and $# counts the remaining 495.
  EXPECT_EQ(readFile(out), "495\n");
}

TEST_F(CoreSpawning, WorkingFolderIsTheChildsAlone) {
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  CaptureStdout();
  // The relative name here.txt ends up in the scratch folder only if the child really runs there.
  EXPECT_EQ(runShell("pwd > here.txt", scratch.c_str()), 0);
  GetCapturedStdout();
  EXPECT_EQ(readFile(at("here.txt")), scratch + "\n");
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);

  CaptureStdout();
  // A folder that does not exist must stop the start, not let the script run in the parent's
  // folder.
  EXPECT_EQ(runShell("true", at("missing").c_str()), -1);
  EXPECT_NE(GetCapturedStdout().find("Launch Error "), std::string::npos);
}

TEST_F(CoreSpawning, ChildSeesTheProcessEnvironment) {
  // Compares the pointers: it is the live environment array, not a copy.
  EXPECT_EQ(getEnvP(), environ);
  // setenv may move the array, so the pointer compared above must not be relied on after this
  // call.
  setenv("CORE_SPAWNER_TEST", "value with blanks", 1);
  std::string script = "printf '%s' \"$CORE_SPAWNER_TEST\" > '" + at("env.txt") + "'";
  CaptureStdout();
  EXPECT_EQ(runShell(script.c_str()), 0);
  GetCapturedStdout();
  unsetenv("CORE_SPAWNER_TEST");
  EXPECT_EQ(readFile(at("env.txt")), "value with blanks");
}

TEST_F(CoreSpawning, ContinueDoesNotWait) {
  std::string flag = at("flag");
  std::string done = at("done");
  std::string script = "while [ ! -e '" + flag + "' ]; do sleep 0.05; done; touch '" + done + "'";
  Spawner s = createSpawner();
  setSpawnerExe(s, "/bin/sh");
  addSpawnerArg(s, "-c");
  addSpawnerArg(s, script.c_str());
  CaptureStdout();
  // The child waits for the flag that only this process writes after the
  // call has returned, so the call cannot have waited for the child.
  EXPECT_EQ(runSpawnerAndContinue(s), 0);
  GetCapturedStdout();
  // The child is still polling for the flag here, so a running child must not depend on its
  // Spawner.
  deleteSpawner(s);
  writeFile(flag, "");
  // Polls up to 200 times for 50 ms, so a child that never finishes fails the test after about 10
  // seconds instead of hanging it.
  for (int i = 0; i < 200 && !pathExists(done); i++) usleep(50000);
  EXPECT_TRUE(pathExists(done));
}

// ---- JRE programs -------------------------------------------------------------

TEST_F(CoreSpawning, JreProgramsAreMadeExecutable) {
  std::string jre = at("jre");
  mkdir(jre.c_str(), 0755);
  mkdir((jre + "/bin").c_str(), 0755);
  writeFile(jre + "/bin/java", "");
  writeFile(jre + "/bin/unpack200", "");
  // With mode 0600 there is no execute bit to begin with, so the 0777 checked below can only come
  // from the calls under test.
  chmod((jre + "/bin/java").c_str(), 0600);
  chmod((jre + "/bin/unpack200").c_str(), 0600);

  CaptureStdout();
  char* java = getJavaExecutable(jre.c_str());
  EXPECT_EQ(GetCapturedStdout(), "");
  ASSERT_NE(java, nullptr);
  EXPECT_EQ(std::string(java), jre + "/bin/java");
  EXPECT_EQ(modeOf(java), 0777);
  free(java);

  CaptureStdout();
  char* unpack = getUnpack200Executable(jre.c_str());
  // Printed directly: no delay prefix.
  EXPECT_EQ(GetCapturedStdout(), "[Locating UP200] " + jre + "\n[Locating UP200] " + jre + "/bin\n" +
                                     "[Locating UP200] Result is " + jre + "/bin/unpack200\n");
  ASSERT_NE(unpack, nullptr);
  EXPECT_EQ(modeOf(unpack), 0777);
  free(unpack);
}

TEST_F(CoreSpawning, MissingJreProgramIsReportedButStillNamed) {
  // This folder is never created, so changing the mode fails, yet the caller still gets a path
  // that it has to free.
  std::string jre = at("empty-jre");
  CaptureStdout();
  char* java = getJavaExecutable(jre.c_str());
  std::string out = stripLogPrefixes(GetCapturedStdout());
  ASSERT_NE(java, nullptr);
  EXPECT_EQ(std::string(java), jre + "/bin/java");
  free(java);
  const std::string stars(43, '*');
  EXPECT_EQ(out, stars + "\nError setting java to executable!\n" + stars + "\n");

  CaptureStdout();
  char* unpack = getUnpack200Executable(jre.c_str());
  EXPECT_NE(GetCapturedStdout().find("Error setting unpack200 to executable!\n"), std::string::npos);
  free(unpack);

  // A path too long to build gives a null pointer, not a shortened path.
  std::string huge(5000, 'j');
  CaptureStdout();
  EXPECT_EQ(getJavaExecutable(huge.c_str()), nullptr);
  GetCapturedStdout();
}

// ---- shell commands -----------------------------------------------------------

TEST(CoreCommandOutput, TrailingBlanksAndLineEndsAreCut) {
  struct Case {
    const char* command;
    std::string output;
  };
  // Cutting works from the end and stops at the first character that is not a blank, CR or LF. In
  // "  a b \t\r\n" the LF and CR go, the tab stops it, and the blank before the tab stays. The
  // exit code does not matter, and stderr is not part of the output.
  const Case cases[] = {
      {"echo /usr/lib/jvm/bin/java", "/usr/lib/jvm/bin/java"},
      {"printf ' \\n\\r\\n  '", ""},
      {"true", ""},
      {"printf '  a b \\t\\r\\n'", "  a b \t"},
      {"printf 'one\\ntwo\\n'", "one\ntwo"},
      {"echo partial; exit 3", "partial"},
      {"echo to-stderr >&2", ""},
  };
  for (const Case& c : cases) {
    char* out = runCommandGetOutput(c.command);
    ASSERT_NE(out, nullptr) << c.command;
    EXPECT_EQ(std::string(out), c.output) << c.command;
    free(out);
  }
}

TEST(CoreCommandOutput, KeepsTheFirst9999Characters) {
  // The sizes lie on both sides of the limit; the last one is also far more than a pipe holds by
  // default on Linux.
  for (int size : {9998, 9999, 10000, 1000000}) {
    // tr replaces the zero bytes, which would otherwise end the C string at once.
    std::string command = "head -c " + std::to_string(size) + " /dev/zero | tr '\\0' x";
    char* out = runCommandGetOutput(command.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(strlen(out), (size_t)std::min(size, 9999)) << size;
    EXPECT_EQ(std::string(out).find_first_not_of('x'), std::string::npos);
    free(out);
  }
}

TEST_F(CoreSpawning, VersionStampingToolGetsItsArguments) {
  std::string out = at("args.txt");
  std::string tool = argumentRecorder(out);
  CaptureStdout();
  // The recorder script plays the tool, which makes the arguments readable afterwards.
  callVerPatchOn(tool.c_str(), "/x/prog", "My App");
  std::string log = stripLogPrefixes(GetCapturedStdout());
  EXPECT_NE(log.find("[VerPath] Returned 0\n"), std::string::npos);
  std::string args = readFile(out);
  EXPECT_EQ(args.substr(0, tool.size() + 1), tool + "\n");
  EXPECT_NE(args.find("\n/x/prog\n4.0.0.0\n"), std::string::npos) << args;
  // The line ends on both sides make each match a whole argument. The single blanks counted below
  // are arguments too and must not be dropped.
  EXPECT_EQ(countOf(args, "\n4.0.0.0\n"), 3);
  EXPECT_EQ(countOf(args, "\nMy App\n"), 2);
  EXPECT_EQ(countOf(args, "\n \n"), 2);
}

// ---- the lookup along PATH -------------------------------------------------

TEST_F(CoreSpawning, FindsAProgramAlongThePathAsWhichDoes) {
  // Folders: a file that is not executable, a folder of the name, a link to
  // an executable, two executables (the first on PATH wins).
  for (const char* d : {"plain", "folder", "linked", "first", "second", "cwd", "cwd/rel"}) {
    ASSERT_EQ(mkdir(at(d).c_str(), 0755), 0) << d;
  }
  writeFile(at("plain/java"), "x");
  chmod(at("plain/java").c_str(), 0644);
  ASSERT_EQ(mkdir(at("folder/java").c_str(), 0755), 0);
  for (const char* d : {"first", "second", "cwd", "cwd/rel"}) {
    writeFile(at(std::string(d) + "/java"), "#!/bin/sh\n");
    chmod(at(std::string(d) + "/java").c_str(), 0755);
  }
  ASSERT_EQ(symlink(at("first/java").c_str(), at("linked/java").c_str()), 0);
  struct Case {
    std::string path, found;
  } cases[] = {
      {at("plain") + ":" + at("folder") + ":" + at("first") + ":" + at("second"), at("first/java")},
      {at("second") + ":" + at("first"), at("second/java")},
      {at("linked") + ":" + at("first"), at("linked/java")},
      // The working folder, named by ".", an empty entry or a relative one,
      // is never searched.
      {".:" + at("second"), at("second/java")},
      {":" + at("second"), at("second/java")},
      {"rel:" + at("second"), at("second/java")},
      {at("second") + "/:/x", at("second") + "//java"},
      {".::rel", ""},
      {at("plain") + ":" + at("folder"), ""},
      {"", ""},
  };
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(at("cwd").c_str()), 0);
  const char* oldPath = getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    char* found = findOnPath("java");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), c.found) << c.path;
    free(found);
  }
  unsetenv("PATH");
  char* none = findOnPath("java");
  EXPECT_EQ(std::string(none), "");
  free(none);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(CoreSpawning, ChildrenOfAnInstallInTheHomeGiveOthersNoWrite) {
  // What a child program writes (the LZMA tool's output, cp's copies)
  // follows the install, whatever the umask the wrapper was started with;
  // the wrapper's own umask is left as it was.
  struct Case {
    bool allUsers;
    mode_t mask;
    int mode;
  } cases[] = {{false, 0, 0644}, {false, 077, 0600}, {true, 0, 0666}, {true, 022, 0644}};
  mode_t saved = umask(022);
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    setInstallForAllUsers(c.allUsers);
    umask(c.mask);
    std::string file = at("out" + std::to_string(i++));
    std::string script = "echo data > '" + file + "'";
    CaptureStdout();
    EXPECT_EQ(runShell(script.c_str()), 0);
    GetCapturedStdout();
    EXPECT_EQ(modeOf(file), c.mode);
    EXPECT_EQ(umask(c.mask), c.mask);
  }
  umask(saved);
  setInstallForAllUsers(true);
}

// The umask a child needs is set in the child: the process's own never
// changes, so a thread that creates a file while another starts a child
// never sees a umask of 0. Every umask call of this program comes here; a
// child's calls count in the child's copy.
static std::atomic<int> umaskCalls{0};

extern "C" mode_t umask(mode_t mask) {
  umaskCalls++;
  return (mode_t)syscall(SYS_umask, mask);
}

TEST_F(CoreSpawning, NoThreadSeesTheUmaskChange) {
  mode_t saved = umask(002);
  setInstallForAllUsers(false);
  std::string file = at("out");
  std::string script = "echo data > '" + file + "'";
  CaptureStdout();
  int before = umaskCalls;
  EXPECT_EQ(runShell(script.c_str()), 0);
  const char* argv[] = {"/bin/sh", "-c", "true", NULL};
  EXPECT_EQ(spawnAndWait((char* const*)argv, NULL, NULL), 0);
  int calls = umaskCalls - before;
  GetCapturedStdout();
  EXPECT_EQ(calls, 0) << "the process's umask was set while children started";
  EXPECT_EQ(modeOf(file), 0644);  // the child's own umask: 002 and 022
  umask(saved);
  setInstallForAllUsers(true);
}
#include <pthread.h>

#include <fstream>

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the
// process is gone.
static char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

TEST_F(CoreSpawning, TheRunningChildIsEndedAndNoOtherStarts) {
  // In a child process of the test: the end is for good.
  std::string pidFile = at("pid");
  pid_t tester = fork();
  if (tester == 0) {
    static std::string script;
    script = "echo $$ > '" + pidFile + "'.part && mv '" + pidFile + ".part' '" + pidFile + "' && exec sleep 60";
    pthread_t waiter;
    pthread_create(&waiter, NULL, [](void*) -> void* {
      Spawner s = createSpawner();
      setSpawnerExe(s, "/bin/sh");
      addSpawnerArg(s, "-c");
      addSpawnerArg(s, script.c_str());
      runSpawnerAndWait(s);
      deleteSpawner(s);
      return NULL;
    }, NULL);
    for (int i = 0; i < 1000 && !pathExists(pidFile); i++) millisleep(10);
    pid_t child = (pid_t)atol(readFile(pidFile).c_str());
    // Asleep in the program it became (on a busy machine, after a while).
    for (int i = 0; i < 1000 && child > 0 && processState(child) != 'S'; i++) millisleep(10);
    if (child <= 0 || processState(child) != 'S') _exit(10);
    endRunningChildren();
    char state = processState(child);
    if (state != 0 && state != 'Z') _exit(11);  // still running
    pthread_join(waiter, NULL);
    if (processState(child) != 0) _exit(12);    // not reaped
    if (runShell("exit 0") != -1) _exit(13);    // a child started after the end
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
