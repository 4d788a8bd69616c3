// The desktop layer on a machine that lacks libX11 and libcurl: the loader
// is given file names that do not exist, so each library fails to load on
// first use. The window takes the no-display path and a download fails as
// one whose handle cannot be made, each after one line that says why; and
// neither library is ever mapped into the process (this test links
// neither).
// GoogleTest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop/desktop.h"
#include "linux/curlapi.h"
#include "linux/splash.h"
#include "linux/xlibapi.h"
#include "test_http_server.h"
#include "tests/support/capture.h"
#include "tests/support/testfiles.h"

namespace {

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class MissingLibraries : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        setXlibFileName("libX11-absent.so.6");
        setCurlFileName("libcurl-absent.so.4");
    }
};

TEST_F(MissingLibraries, TheWindowTakesTheNoDisplayPath) {
    setenv("DISPLAY", ":4242", 1);  // never reached: the library is missing first
    Printed printed = capture([] { init(); });
    EXPECT_EQ("[Splash] init()\n[Splash] Connecting to display :4242\n", printed.out);
    EXPECT_EQ(0u, printed.err.find("[Splash] Unable to load libX11-absent.so.6 (")) << printed.err;
    EXPECT_NE(std::string::npos, printed.err.find("): no window can be shown\n[Splash] Can't open display :4242\n"))
        << printed.err;
    EXPECT_EQ(2, countOf(printed.err, "\n"));  // the reason, then the no-display line
    EXPECT_EQ(nullptr, disp);
    EXPECT_FALSE(loadXlib());

    static char path[] = "/nowhere/nativesplash.png";
    Printed later = capture([] {
        configureSplash(path);
        showSplash();
        setProgress(-1);
        hideSplash();
        cleanup();
    });
    EXPECT_EQ("[Splash] configureSplash with URL /nowhere/nativesplash.png\n[Splash] showSplash()\n"
              "[Splash] hideSplash()\n",
              later.out);
    EXPECT_EQ("", later.err);
}

TEST_F(MissingLibraries, ADownloadFailsWithoutAConnection) {
    char folder[] = "/tmp/unloadable-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string target = std::string(folder) + "/download.bin";
    writeFile(target, "old content");
    TestHttpServer server;
    ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "hello", true)}}));
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/file";
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        std::string u = url, f = target;
        bool result = true;
        Printed printed = capture([&] { result = downloadFile(&u[0], &f[0]); });
        EXPECT_FALSE(result);
        EXPECT_EQ("old content", readFile(target));  // a failed download leaves it
        EXPECT_EQ("[HttpDownloader] Starting download of " + url + " to " + target +
                      "...\n[HttpDownloader] Kickstarting curl\n[HttpDownloader] Unable to initialise CURL!\n",
                  printed.out);
        // The reason is given once, by the first download.
        EXPECT_EQ(run == 0 ? 1 : 0, countOf(printed.err, "[HttpDownloader] Unable to load libcurl-absent.so.4 ("))
            << printed.err;
    }
    usleep(100 * 1000);
    EXPECT_TRUE(receivedRequestLines(&server).empty());
    EXPECT_EQ(0, system(("rm -rf '" + std::string(folder) + "'").c_str()));
}

TEST_F(MissingLibraries, NeitherLibraryIsMapped) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    ASSERT_NE(std::string::npos, text.str().find("libc.so"));  // the check sees linked libraries
    EXPECT_EQ(std::string::npos, text.str().find("libX11"));
    EXPECT_EQ(std::string::npos, text.str().find("libcurl"));
}

}  // namespace
