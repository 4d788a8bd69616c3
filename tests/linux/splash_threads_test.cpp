// The splash window shown: its event and refresh threads on a private
// Xvfb, and the end of the process while they still draw.
// GoogleTest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>

#include "linux/splash.h"
#include "png_fixture.h"
#include "splash_x.h"
#include "xvfb_server.h"

namespace {

int mapState() {
    XWindowAttributes attributes;
    XGetWindowAttributes(disp, win, &attributes);
    return attributes.map_state;
}

// Waits up to five seconds for the window to reach state.
bool waitForMapState(int state) {
    for (int i = 0; i < 500; i++) {
        if (mapState() == state) return true;
        sleepMs(10);
    }
    return false;
}

// The stripe offsets seen while touching nothing: watches until four
// different ones went by, or five seconds passed on a busy machine.
std::set<int> framesSeen() {
    std::set<int> seen;
    for (int i = 0; i < 500 && seen.size() < 4; i++) {
        pthread_mutex_lock(&lock);
        seen.insert(currentFrame);
        pthread_mutex_unlock(&lock);
        sleepMs(10);
    }
    return seen;
}

void startSplash() {
    init();
    ASSERT_NE(nullptr, disp);
    std::string path = fixturePath("splash100.png");
    configureSplash(&path[0]);
    setProgress(PROGRESS_INDETERMINATE);
}

TEST(SplashThreads, ShowMapsTheWindowAndStartsTwoThreadsOnce) {
    capture([] { startSplash(); });
    ASSERT_NE(nullptr, disp);
    int before = threadCount();
    Printed printed = capture([] { showSplash(); });
    EXPECT_EQ("[Splash] showSplash()\n[Splash] Creating splash thread\n", printed.out);
    EXPECT_EQ(before + 2, threadCount());
    ASSERT_TRUE(waitForMapState(IsViewable));

    // The refresh thread moves the stripes on its own, about every 30 ms.
    EXPECT_GE(framesSeen().size(), 4u);

    // What the window shows is the back buffer's picture: the frame and the
    // image are steady (the bar moves between two reads).
    sleepMs(100);
    {
        Grab shown(win, 140, 158);
        ASSERT_NE(nullptr, shown.image);
        ExpectedPicture picture;
        ASSERT_TRUE(loadExpected("splash100", &picture));
        for (int x = 0; x < 140; x++) ASSERT_EQ(0xD2D2D2ul, shown.at(x, 0)) << x;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++) {
                const uint8_t* p = picture.at(x, y);
                ASSERT_EQ((unsigned long)p[0] << 16 | p[1] << 8 | p[2], shown.at(20 + x, 20 + y)) << x << ", " << y;
            }
    }

    // A second call maps again and starts nothing.
    printed = capture([] { showSplash(); });
    EXPECT_EQ("[Splash] showSplash()\n[Splash] Creating splash thread\n", printed.out);
    EXPECT_EQ(before + 2, threadCount());

    // Hidden, the threads go on drawing into the unmapped window.
    printed = capture([] { hideSplash(); });
    EXPECT_EQ("[Splash] hideSplash()\n", printed.out);
    EXPECT_TRUE(waitForMapState(IsUnmapped));
    EXPECT_GE(framesSeen().size(), 4u);

    // Shown again and cleaned up: the window stays on screen and drawn, and
    // progress changes from another thread still work.
    capture([] { showSplash(); });
    EXPECT_TRUE(waitForMapState(IsViewable));
    cleanup();
    EXPECT_EQ(before + 2, threadCount());
    EXPECT_GE(framesSeen().size(), 4u);
    pthread_t other;
    pthread_create(&other, nullptr, [](void*) -> void* { setProgress(75); return nullptr; }, nullptr);
    pthread_join(other, nullptr);
    sleepMs(100);
    EXPECT_EQ(IsViewable, mapState());
    Grab shown(win, 140, 158);
    EXPECT_EQ(barColour(progress, 4, 0, 9), shown.at(0, 149));
    EXPECT_EQ(barColour(track, 4, 0, 9), shown.at(105, 149));
}

TEST(SplashThreadsDeathTest, TheProcessEndsCleanlyWhileTheThreadsDraw) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 3; round++) {
        EXPECT_EXIT(
            {
                startSplash();
                showSplash();
                sleepMs(20 + 25 * round);
                cleanup();
                exit(0);
            },
            testing::ExitedWithCode(0), "")
            << "round " << round;
    }
}

}  // namespace
