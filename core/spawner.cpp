// Child processes and shell commands.
#include "core/spawner.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/installmode.h"  // childUmask
#include "core/log.h"
#include "core/macsystem.h"  // processEnvironment
#include "core/paths.h"
#include "core/platform.h"

#if WRAPPER_MAC
#else
extern char** environ;
#endif

// Size of a shell command's captured output, the NUL included.
enum { COMMAND_OUTPUT_SIZE = 10000 };

Spawner createSpawner() {
  logMessage("[Spawner] Creating spawner\n");
  return (Spawner)calloc(SPAWNER_SLOTS, sizeof(char*));
}

void setSpawnerExe(Spawner spawner, const char* exe) {
  logMessage("[Spawner] Setting spawner exe to %s\n", exe);
  fflush(stdout);
  addSpawnerArg(spawner, exe);
}

void addSpawnerArg(Spawner spawner, const char* arg) {
  // The last slot always stays empty: it ends the argument vector.
  for (int i = 0; i < SPAWNER_SLOTS - 1; i++) {
    if (spawner[i] == NULL) {
      spawner[i] = (char*)arg;
      logMessage("[Spawner] Appended argument %s\n", arg);
      return;
    }
  }
  logMessage("[Spawner] WARNING: couldn't append argument %s\n", arg);
}

const char* signalName(int signalNumber) {
  static const struct {
    int number;
    const char* name;
  } names[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
               {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
               {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
               {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
               {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"}};
  for (const auto& entry : names) {
    if (entry.number == signalNumber) {
      return entry.name;
    }
  }
  const char* text = strsignal(signalNumber);
  return text != NULL ? text : "an unknown signal";
}

// A pipe whose ends close on exec; false when none can be made.
static bool makeReportPipe(int ends[2]) {
#if defined(__linux__)
  return pipe2(ends, O_CLOEXEC) == 0;
#else
  if (pipe(ends) != 0) {
    return false;
  }
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
#endif
}

// Starts argv[0] with argv and the process's own environment; the child
// inherits standard input, output and error. The child alone enters the
// working folder and takes the install's umask before it runs the
// program, so neither the process's working folder nor its umask ever
// changes, for any of its threads. As posix_spawn does, every signal is
// blocked around the fork and the child puts caught signals back to their
// default action before it unblocks them: no handler of the wrapper ever
// runs in it. A failed chdir or exec comes back through a close-on-exec
// pipe. 0 with the child's id in *pid, or -1 after "Launch Error %d.".
static int startChild(char* const* argv, const char* workingFolder, pid_t* pid) {
  if (argv == NULL || argv[0] == NULL) {
    logMessage("Launch Error %d.\n", EINVAL);
    return -1;
  }
  char** environment = getEnvP();
  int report[2];
  if (!makeReportPipe(report)) {
    logMessage("Launch Error %d.\n", errno);
    return -1;
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    for (int number = 1; number < NSIG; number++) {
      struct sigaction action;
      if (sigaction(number, NULL, &action) == 0 && action.sa_handler != SIG_IGN &&
          action.sa_handler != SIG_DFL) {
        action.sa_handler = SIG_DFL;
        action.sa_flags = 0;
        sigaction(number, &action, NULL);
      }
    }
    sigprocmask(SIG_SETMASK, &before, NULL);
    close(report[0]);
    // What a child writes into an install in the home (the LZMA tool's
    // output, unpack200's, java's class data archive, cp's copy) gets no
    // group or other write, whatever the umask the wrapper was started with.
    umask(childUmask(umask(022)));
    int error = 0;
    if (workingFolder != NULL && chdir(workingFolder) != 0) {
      error = errno;
    } else {
      execve(argv[0], argv, environment);
      error = errno;
    }
    ssize_t written = write(report[1], &error, sizeof error);
    (void)written;
    _exit(127);
  }
  int error = child < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &before, NULL);
  close(report[1]);
  if (child > 0) {
    // End of file: the program runs. An error number: it never started.
    ssize_t got;
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof error) {
      error = 0;
    } else {
      int ignored;
      while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(report[0]);
  if (error != 0) {
    logMessage("Launch Error %d.\n", error);
    return -1;
  }
  *pid = child;
  return 0;
}

// The child that runChild is waiting for (0: none), and whether the process
// is ending (no child starts any more); both under childLock.
static pthread_mutex_t childLock = PTHREAD_MUTEX_INITIALIZER;
static pid_t runningChild = 0;
static bool childrenEnded = false;

void endRunningChildren() {
  pthread_mutex_lock(&childLock);
  childrenEnded = true;
  pid_t child = runningChild;
  pthread_mutex_unlock(&childLock);
  if (child <= 0) {
    return;
  }
  logMessage("[Spawner] Ending child %d\n", (int)child);
  kill(child, SIGTERM);
  // Waited for without reaping it: the thread in runChild does.
  for (int tenths = 0;; tenths++) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, (id_t)child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child) {
      return;  // ended (or reaped already)
    }
    if (tenths == 50) {
      kill(child, SIGKILL);
    }
    millisleep(100);
  }
}

// The one start-and-wait of every child program. With trace, the steps of
// the Spawner's log ("Spawn call returned", "Spawn call done") too.
static int runChild(char* const* argv, const char* workingFolder, bool trace, int* signalNumber) {
  if (signalNumber != NULL) {
    *signalNumber = 0;
  }
  pid_t pid;
  pthread_mutex_lock(&childLock);
  if (childrenEnded || startChild(argv, workingFolder, &pid) != 0) {
    pthread_mutex_unlock(&childLock);
    return -1;
  }
  runningChild = pid;
  pthread_mutex_unlock(&childLock);
  if (trace) {
    logMessage("Spawn call returned %d.\n", 0);
  }
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  pthread_mutex_lock(&childLock);
  runningChild = 0;
  pthread_mutex_unlock(&childLock);
  if (done < 0) {
    logMessage("[Spawner] Unable to wait for child %d (%d)\n", (int)pid, errno);
    return -1;
  }
  if (trace) {
    logMessage("Spawn call done %d %d.\n", (int)pid, status);
  }
  if (WIFSIGNALED(status)) {
    int number = WTERMSIG(status);
    logMessage("[Spawner] %s (child %d) was ended by %s (signal %d)\n", argv[0], (int)pid,
               signalName(number), number);
    if (signalNumber != NULL) {
      *signalNumber = number;
    }
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int spawnAndWait(char* const* argv, const char* workingFolder, int* signalNumber) {
  return runChild(argv, workingFolder, false, signalNumber);
}

int runSpawnerAndWait(Spawner spawner) { return runSpawnerAndWait(spawner, NULL); }

int runSpawnerAndWait(Spawner spawner, const char* workingFolder) {
  return runChild(spawner, workingFolder, true, NULL);
}

int runSpawnerAndContinue(Spawner spawner) { return runSpawnerAndContinue(spawner, NULL); }

int runSpawnerAndContinue(Spawner spawner, const char* workingFolder) {
  pid_t pid;
  if (startChild(spawner, workingFolder, &pid) != 0) {
    return -1;
  }
  logMessage("Spawn call returned %d.\n", 0);
  return 0;
}

void deleteSpawner(Spawner spawner) { free(spawner); }

#if WRAPPER_MAC
char** getEnvP() { return processEnvironment(); }
#else
char** getEnvP() { return environ; }
#endif

char* findOnPath(const char* program) {
  char* result = (char*)calloc(COMMAND_OUTPUT_SIZE, 1);
  if (result == NULL) {
    return NULL;
  }
  const char* path = getenv("PATH");
  if (path == NULL) {
    return result;
  }
  size_t programLength = strlen(program);
  const char* entry = path;
  for (;;) {
    const char* end = strchr(entry, ':');
    size_t length = end != NULL ? (size_t)(end - entry) : strlen(entry);
    // Only absolute entries: "." or an empty entry would make the working
    // folder's file the answer, and whatever lies there is nothing the
    // user chose to run.
    if (length > 0 && entry[0] == '/' && length + 1 + programLength < COMMAND_OUTPUT_SIZE) {
      memcpy(result, entry, length);
      result[length] = '/';
      memcpy(result + length + 1, program, programLength + 1);
      struct stat info;
      if (stat(result, &info) == 0 && S_ISREG(info.st_mode) && access(result, X_OK) == 0) {
        return result;
      }
    }
    if (end == NULL) {
      break;
    }
    entry = end + 1;
  }
  result[0] = '\0';
  return result;
}

char* runCommandGetOutput(const char* command) {
  char* result = (char*)calloc(COMMAND_OUTPUT_SIZE, 1);
  if (result == NULL) {
    return NULL;
  }
  FILE* pipe = popen(command, "r");
  if (pipe == NULL) {
    free(result);
    return NULL;
  }
  // The first 9,999 characters are kept; the rest is read and dropped so
  // that the command never blocks on a full pipe.
  size_t used = 0;
  char discard[4096];
  for (;;) {
    size_t got;
    if (used < COMMAND_OUTPUT_SIZE - 1) {
      got = fread(result + used, 1, COMMAND_OUTPUT_SIZE - 1 - used, pipe);
      used += got;
    } else {
      got = fread(discard, 1, sizeof discard, pipe);
    }
    if (got == 0) {
      break;
    }
  }
  pclose(pipe);
  result[used] = '\0';
  size_t length = strlen(result);
  while (length > 0 && (result[length - 1] == ' ' || result[length - 1] == '\n' || result[length - 1] == '\r')) {
    result[--length] = '\0';
  }
  return result;
}

void callVerPatchOn(const char* tool, const char* program, const char* text) {
  Spawner spawner = createSpawner();
  if (spawner == NULL) {
    return;
  }
  setSpawnerExe(spawner, tool);
  const char* args[] = {program, "4.0.0.0", "/va", "/fv", "4.0.0.0", "/pv",       "4.0.0.0", "/s",
                        "FileDescription", text, "/s", "ProductName", text, "/s", "CompanyName", " ",
                        "/s", "LegalCopyright", " "};
  for (const char* arg : args) {
    addSpawnerArg(spawner, arg);
  }
  int result = runSpawnerAndWait(spawner);
  logMessage("[VerPath] Returned %d\n", result);
  deleteSpawner(spawner);
}
