// The splash layer when no X server can be reached: DISPLAY unset, or
// naming a display nobody serves. Nothing is drawn and nothing crashes;
// each call prints its first line only.
// GoogleTest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "linux/splash.h"
#include "splash_x.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A display number with neither a socket nor a lock file.
std::string unservedDisplay() {
    for (int n = 4242; n < 5242; n++) {
        std::string number = std::to_string(n);
        if (!exists("/tmp/.X11-unix/X" + number) && !exists("/tmp/.X" + number + "-lock")) return ":" + number;
    }
    return ":4242";
}

class NoDisplay : public testing::TestWithParam<bool> {};

TEST_P(NoDisplay, EveryCallPrintsItsLineAndDoesNothing) {
    bool unset = GetParam();
    std::string name = unset ? "(null)" : unservedDisplay();
    if (unset)
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", name.c_str(), 1);

    Printed printed = capture([] { init(); });
    EXPECT_EQ("[Splash] init()\n[Splash] Connecting to display " + name + "\n", printed.out);
    EXPECT_EQ("[Splash] Can't open display " + name + "\n", printed.err);
    EXPECT_EQ(nullptr, disp);

    static char path[] = "/nowhere/nativesplash.png";
    const struct {
        void (*call)();
        const char* out;
    } cases[] = {
        {[] { configureSplash(path); }, "[Splash] configureSplash with URL /nowhere/nativesplash.png\n"},
        {[] { showSplash(); }, "[Splash] showSplash()\n"},
        {[] { setProgress(50); }, ""},
        {[] { setProgress(-1); }, ""},
        {[] { hideSplash(); }, "[Splash] hideSplash()\n"},
        {[] { hideProgress(); }, "[Splash] hideProgress()\n"},
        {[] { redraw(); }, ""},
        {[] { cleanup(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        Printed p = capture(c.call);
        EXPECT_EQ(c.out, p.out);
        EXPECT_EQ("", p.err);
    }
    // No state moved: no image size read, no progress stored.
    EXPECT_EQ(100ul, image_width);
    EXPECT_EQ(100ul, image_height);
    EXPECT_EQ(0, progressPercent);
    EXPECT_EQ(0, currentFrame);
}

INSTANTIATE_TEST_SUITE_P(Display, NoDisplay, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unset" : "Unserved");
                         });

}  // namespace
