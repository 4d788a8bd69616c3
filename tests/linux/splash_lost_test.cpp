// The splash window when its X server goes away: the process goes on
// without a window, whichever thread meets the broken connection. Each case
// runs in a child process of its own (the layer keeps one display per
// process) against an Xvfb of its own, which it kills.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "linux/splash.h"
#include "png_fixture.h"
#include "splash_x.h"
#include "tests/support/capture.h"
#include "xvfb_server.h"

namespace {

// Ends the child with status 3 and the reason on standard error.
void check(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "FAILED: %s\n", what);
    fflush(stderr);
    _exit(3);
}

void killServer(pid_t server) {
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
}

// Every operation after the loss prints what it prints without a display
// and returns at once.
void checkCallsDoNothing() {
    std::string path = fixturePath("splash100.png");
    Printed printed = capture([&] {
        setProgress(10);
        setProgress(PROGRESS_INDETERMINATE);
        showSplash();
        hideProgress();
        configureSplash(&path[0]);
        hideSplash();
        redraw();
        cleanup();
        init();
    });
    check(printed.out ==
              "[Splash] showSplash()\n[Splash] hideProgress()\n[Splash] configureSplash with URL " + path +
                  "\n[Splash] hideSplash()\n[Splash] init()\n",
          "later calls print only their first lines");
    check(printed.err.empty(), "later calls print nothing on standard error");
}

std::atomic<bool> progressThreadStop(false);

// A download's progress, set from a thread of its own over and over.
void* progressLoop(void*) {
    for (int i = 0; !progressThreadStop; i++) {
        setProgress(i % 101);
        sleepMs(2);
    }
    return nullptr;
}

// An Xvfb of the case's own, and the splash configured on it (its bar
// indeterminate when asked); the server's pid.
pid_t openSplashOnNewServer(bool indeterminate) {
    std::string display;
    pid_t server = startXvfb(&display);
    check(server > 0, "Xvfb started");
    setenv("DISPLAY", display.c_str(), 1);
    std::string path = fixturePath("splash100.png");
    capture([&] {
        init();
        configureSplash(&path[0]);
        if (indeterminate) setProgress(PROGRESS_INDETERMINATE);
    });
    check(disp != nullptr, "display opened");
    return server;
}

// The server dies while the window is shown: the event and refresh threads
// and a progress thread all talk to it.
void lostWhileShown() {
    pid_t server = openSplashOnNewServer(true);
    int before = threadCount();
    pthread_t progressThread;
    check(pthread_create(&progressThread, nullptr, progressLoop, nullptr) == 0, "progress thread");
    capture([] { showSplash(); });
    check(threadCount() == before + 3, "the window's two threads started");
    sleepMs(200);
    killServer(server);
    // The window's threads end; the progress thread goes on.
    for (int i = 0; i < 500 && threadCount() != before + 1; i++) sleepMs(10);
    check(threadCount() == before + 1, "the event and refresh threads ended");
    progressThreadStop = true;
    pthread_join(progressThread, nullptr);
    checkCallsDoNothing();
    _exit(0);
}

// The server dies before the window is shown: the caller's own request
// meets the broken connection, and no thread is started.
void lostBeforeShown() {
    pid_t server = openSplashOnNewServer(false);
    int before = threadCount();
    killServer(server);
    testing::internal::CaptureStdout();
    setProgress(PROGRESS_INDETERMINATE);  // its redraw flushes
    showSplash();
    check(testing::internal::GetCapturedStdout() == "[Splash] showSplash()\n",
          "no thread is started after the loss");
    check(threadCount() == before, "no thread was started");
    checkCallsDoNothing();
    _exit(0);
}

TEST(SplashLostDisplayDeathTest, TheProcessGoesOnWithoutAWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* label;
        void (*run)();
    } cases[] = {{"while shown", lostWhileShown}, {"before shown", lostBeforeShown}};
    for (const Case& c : cases) {
        // One report of the loss, and the child's own checks all passed.
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(0),
                    "^\\[Splash\\] Lost the connection to display :[0-9]+: going on without a window\n$")
            << c.label;
    }
}

}  // namespace
