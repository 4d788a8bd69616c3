#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Starts Xvfb with -displayfd, so that picking the display number and
// taking its lock is the server's own atomic step: parallel test runs of
// any build folder never collide.
pid_t startXvfb(std::string* display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               (char*)NULL);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd wait = {fds[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        return -1;
    }
    *display = ":" + number;
    return pid;
}

namespace {

std::string displayName;

// The server gets SIGTERM when this process's main thread ends, which lets
// tests end while the splash threads still talk to it.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_GT(startXvfb(&displayName), 0) << "Xvfb did not start";
        setenv("DISPLAY", displayName.c_str(), 1);
    }
};

::testing::Environment* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

const char* testDisplay() { return displayName.c_str(); }
