// The splash window on a private Xvfb, without its threads: every picture
// is drawn by the calls under test and read back from the back buffer.
// The tests share one init; each starts from a fresh configureSplash.
// GoogleTest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <string>

#include "linux/splash.h"
#include "png_fixture.h"
#include "splash_x.h"
#include "xvfb_server.h"

namespace {

const unsigned long frameGrey = 0xD2D2D2;
const unsigned long whiteRgb = 0xFFFFFF;

// The state right after init, recorded once because later tests resize the window and could no
// longer see it.
Printed initPrinted;
int initWidth, initHeight, initMapState;

class Splash : public testing::Test {
  protected:
    // Runs once before the first test of the suite. If init could not reach the display, the
    // measurements are skipped and SetUp then fails each test with what init wrote to stderr.
    static void SetUpTestSuite() {
        initPrinted = capture([] { init(); });
        if (!disp) return;
        windowSize(&initWidth, &initHeight);
        XWindowAttributes attributes;
        XGetWindowAttributes(disp, win, &attributes);
        initMapState = attributes.map_state;
    }

    void SetUp() override { ASSERT_NE(nullptr, disp) << initPrinted.err; }

    // Returns what configureSplash printed. The path is copied into a local string because the
    // call takes a writable char pointer.
    static Printed configure(const std::string& file) {
        std::string path = fixturePath(file);
        return capture([&] { configureSplash(&path[0]); });
    }

    // The 100 x 100 image, state -100, window 140 x 140.
    static void configure100() {
        // Window, image and progress value carry over from one test to the next, so a test that
        // draws starts from here.
        configure("splash100.png");
        ASSERT_EQ(100ul, image_width);
        // A leftover value would matter: setProgress draws nothing when it is given the value
        // already stored.
        ASSERT_EQ(PROGRESS_NONE, progressPercent);
    }
};

// The frame's top line and both sides down to row bottom, in grey.
void expectFrameTopAndSides(const Grab& g, int bottom) {
    // bottom is the last row checked, counted from 0. With a bar on show it is the last row above
    // the bar, since the bar spans the full width and covers the side lines.
    for (int x = 0; x < g.width; x++) ASSERT_EQ(frameGrey, g.at(x, 0)) << "top, x " << x;
    for (int y = 0; y <= bottom; y++) {
        ASSERT_EQ(frameGrey, g.at(0, y)) << "left, y " << y;
        ASSERT_EQ(frameGrey, g.at(g.width - 1, y)) << "right, y " << y;
    }
}

// Rows y0..y1 of columns x0..x1 are all white.
void expectWhite(const Grab& g, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) ASSERT_EQ(whiteRgb, g.at(x, y)) << "(" << x << ", " << y << ")";
}

// The image starts at (20, 20), just inside the 20 pixel margin. Colours are compared without
// blending, so this fits opaque pictures only.
void expectSplashImage(const Grab& g, const char* name) {
    ExpectedPicture picture;
    ASSERT_TRUE(loadExpected(name, &picture));
    for (unsigned long y = 0; y < picture.height; y++) {
        for (unsigned long x = 0; x < picture.width; x++) {
            const uint8_t* p = picture.at(x, y);
            unsigned long want = (unsigned long)p[0] << 16 | p[1] << 8 | p[2];
            ASSERT_EQ(want, g.at(20 + (int)x, 20 + (int)y)) << "image pixel (" << x << ", " << y << ")";
        }
    }
}

TEST_F(Splash, InitPrintsItsStepsAndMakesAHiddenSplashWindow) {
    EXPECT_EQ(std::string("[Splash] init()\n[Splash] Connecting to display ") + testDisplay() +
                  "\n[Splash] Initialising X connection...\n",
              initPrinted.out);
    EXPECT_EQ("", initPrinted.err);
    EXPECT_EQ(100, initWidth);
    EXPECT_EQ(100, initHeight);
    EXPECT_EQ(IsUnmapped, initMapState);

    Window child;
    int x = 0, y = 0;
    // Maps the window's own origin to root coordinates, which gives its place on the screen even
    // while it is unmapped.
    XTranslateCoordinates(disp, win, DefaultRootWindow(disp), 0, 0, &x, &y, &child);
    EXPECT_EQ(200, x);
    EXPECT_EQ(200, y);

    // The window type is its one property.
    int count = 0;
    Atom* properties = XListProperties(disp, win, &count);
    ASSERT_EQ(1, count);
    // True asks for an existing atom only, so the lookup cannot create the name that init was
    // supposed to register.
    EXPECT_EQ(XInternAtom(disp, "_NET_WM_WINDOW_TYPE", True), properties[0]);
    XFree(properties);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* value = nullptr;
    // The length of 16 counts 32-bit units, far more than the single atom expected.
    ASSERT_EQ(Success, XGetWindowProperty(disp, win, XInternAtom(disp, "_NET_WM_WINDOW_TYPE", True), 0, 16,
                                          False, AnyPropertyType, &type, &format, &items, &after, &value));
    EXPECT_EQ(XA_ATOM, type);
    EXPECT_EQ(32, format);
    ASSERT_EQ(1ul, items);
    // Xlib hands format 32 data back as an array of longs, which is why the bytes can be read as
    // Atom.
    EXPECT_EQ(XInternAtom(disp, "_NET_WM_WINDOW_TYPE_SPLASH", True), ((Atom*)value)[0]);
    XFree(value);

    // A second init only says so.
    Printed again = capture([] { init(); });
    EXPECT_EQ("[Splash] init()\n", again.out);
}

TEST_F(Splash, BarImagesHoldTheirTableColours) {
    const struct {
        XImage* image;
        const unsigned char* data;
        int width;
    } images[] = {{trackImage, track, track_w},
                  {progressImage, progress, progress_w},
                  {progressIndefiniteImage, progress_indefinite, progress_indefinite_w}};
    for (const auto& bar : images) {
        ASSERT_NE(nullptr, bar.image);
        ASSERT_EQ(bar.width, bar.image->width);
        ASSERT_EQ(18, bar.image->height);
        // The mask on the pixel drops whatever lies above the 24 colour bits, so only red, green
        // and blue are compared.
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < bar.width; x++)
                ASSERT_EQ(barColour(bar.data, bar.width, x, y), XGetPixel(bar.image, x, y) & 0xFFFFFF);
    }
    // The highest frame number and not the count: frames run from 0 to 10, eleven in all.
    EXPECT_EQ(10, maxFrames);
    // Cells of the tables, red-green-blue.
    const struct {
        // The loop above relies on barColour for its wanted values. These written-out colours
        // check barColour itself against the tables, at edges and in the last row.
        const unsigned char* data;
        int width, x, y;
        unsigned long rgb;
    } cells[] = {
        {track, 4, 0, 0, 0xDADADA},          {track, 4, 2, 0, 0xDADADA},
        {track, 4, 3, 1, 0x767676},          {track, 4, 1, 17, 0x737373},
        {track, 4, 3, 17, 0x747474},         {progress, 4, 0, 0, 0xBECDF5},
        {progress, 4, 2, 0, 0xBDCDF5},       {progress, 4, 3, 1, 0x5179E4},
        {progress, 4, 1, 17, 0x0C3BB4},      {progress, 4, 3, 17, 0x0D3BB4},
        {progress_indefinite, 10, 0, 0, 0xBECDF5}, {progress_indefinite, 10, 9, 0, 0xBCCBF5},
        {progress_indefinite, 10, 4, 9, 0x6F91E9}, {progress_indefinite, 10, 9, 17, 0x3967E0},
        {progress_indefinite, 10, 3, 17, 0x2457DD},
    };
    for (const auto& c : cells) EXPECT_EQ(c.rgb, barColour(c.data, c.width, c.x, c.y)) << c.x << ", " << c.y;
    // The stripes' rows are padded with two zero bytes.
    EXPECT_EQ(0, progress_indefinite[30]);
    // Ten pixels of three bytes take 30 bytes, and the two zeros bring the row to 32. Row 1
    // therefore starts at index 32; reading it at 30 would shift every colour.
    EXPECT_EQ(0, progress_indefinite[31]);
    // Row 1 column 0, 7696EA, as blue, green, red.
    EXPECT_EQ(0xEA, progress_indefinite[32]);
    EXPECT_EQ(0x96, progress_indefinite[33]);
    EXPECT_EQ(0x76, progress_indefinite[34]);
}

TEST_F(Splash, ConfigureSizesTheWindowToTheImageAndMargins) {
    const struct {
        const char* file;
        int width, height;
        const char* loaderLine;
    } cases[] = {{"splash100.png", 100, 100, "[HttpDownloader] RGB Image found\n"},
                 {"splash300x200.png", 300, 200, "[HttpDownloader] RGB Image found\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Printed printed = configure(c.file);
        char expected[8192];
        // The whole output is compared, so the order counts too: the call's own line, then the
        // loader's, then the size.
        snprintf(expected, sizeof expected, "[Splash] configureSplash with URL %s\n%s[Splash] Got image of size: %d x %d\n",
                 fixturePath(c.file).c_str(), c.loaderLine, c.width, c.height);
        EXPECT_EQ(expected, printed.out);
        EXPECT_EQ((unsigned long)c.width, image_width);
        EXPECT_EQ((unsigned long)c.height, image_height);
        EXPECT_EQ(PROGRESS_NONE, progressPercent);
        int w, h;
        windowSize(&w, &h);
        // 40 is the margin of 20 on both sides: the 300 x 200 image gets a 340 x 240 window.
        EXPECT_EQ(c.width + 40, w);
        EXPECT_EQ(c.height + 40, h);
        // The first bar adds its 18 rows.
        setProgress(PROGRESS_INDETERMINATE);
        windowSize(&w, &h);
        EXPECT_EQ(c.width + 40, w);
        // 40 for the margins plus 18 for the bar, so 200 rows of image become 258. The width stays
        // as it was.
        EXPECT_EQ(c.height + 58, h);
    }
}

TEST_F(Splash, PictureIsTheImageInWhiteMarginsInsideTheFrame) {
    configure100();
    // The sizes given to Grab must match the window, here 100 + 40 each way.
    Grab g(double_buffer, 140, 140);
    ASSERT_NE(nullptr, g.image);
    expectFrameTopAndSides(g, 139);
    for (int x = 0; x < 140; x++) ASSERT_EQ(frameGrey, g.at(x, 139)) << "bottom, x " << x;
    // Four strips surround the image: full-width ones above and below, then left and right of rows
    // 20 to 119. Together with the frame lines and the image they account for each pixel of the
    // picture.
    expectWhite(g, 1, 1, 138, 19);
    expectWhite(g, 1, 120, 138, 138);
    expectWhite(g, 1, 20, 19, 119);
    expectWhite(g, 120, 20, 138, 119);
    expectSplashImage(g, "splash100");
}

TEST_F(Splash, PercentBarsFillUpToTheirShareAndShowTheTrackAfter) {
    const struct {
        // Values above 100 are stored as 100, and -101 as 0. The fill end is the width times the
        // stored value over 100, rounded down: 1 gives 1.4 and so 1, 99 gives 138.6 and so 138.
        int value, stored, fillEnd;  // fill end at W = 140
    } cases[] = {{0, 0, 0},     {50, 50, 70},      {100, 100, 140}, {1, 1, 1},
                 {99, 99, 138}, {-101, 0, 0},      {250, 100, 140}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Resets the window to 140 x 140 without a bar, so each value is drawn as the first bar
        // and has to grow the window itself.
        configure100();
        setProgress(c.value);
        EXPECT_EQ(c.stored, progressPercent);
        int w, h;
        windowSize(&w, &h);
        ASSERT_EQ(140, w);
        ASSERT_EQ(158, h);
        Grab g(double_buffer, 140, 158);
        ASSERT_NE(nullptr, g.image);
        // The frame is checked down to row 139 only, as the bar fills rows 140 to 157 from edge to
        // edge.
        expectFrameTopAndSides(g, 139);
        // The filled part repeats columns 0-2 of its image from x = 0, the
        // track the same from the fill's end.
        for (int y = 0; y < 18; y++) {
            // The track's pattern restarts at the fill's end instead of running on from x = 0. At
            // 99 the fill ends at 138, so x = 138 shows track column 0 and x = 139 column 1.
            for (int x = 0; x < 140; x++) {
                unsigned long want = x < c.fillEnd ? barColour(progress, 4, x % 3, y)
                                                   : barColour(track, 4, (x - c.fillEnd) % 3, y);
                ASSERT_EQ(want, g.at(x, 140 + y)) << "bar (" << x << ", " << y << ")";
            }
        }
        // Drawing the bar must leave the image above it alone.
        expectSplashImage(g, "splash100");
    }
}

TEST_F(Splash, OtherNegativeValuesGrowTheWindowWithoutABar) {
    for (int value : {-50, -2, -99}) {
        SCOPED_TRACE(value);
        configure100();
        // Values from -99 to -2 like these are stored unchanged, unlike -101, which becomes 0.
        // They add the 18 rows but draw no bar.
        setProgress(value);
        EXPECT_EQ(value, progressPercent);
        int w, h;
        windowSize(&w, &h);
        ASSERT_EQ(158, h);
        Grab g(double_buffer, 140, 158);
        // With no bar in the way the frame goes round the whole grown window, down to row 157.
        expectFrameTopAndSides(g, 157);
        for (int x = 0; x < 140; x++) ASSERT_EQ(frameGrey, g.at(x, 157)) << "bottom, x " << x;
        // Takes in the lower margin and the added band, including row 139, where the smaller
        // window had its bottom line.
        expectWhite(g, 1, 120, 138, 156);
    }
}

TEST_F(Splash, BackToNoBarKeepsTheHeightAndLeavesTheBandWhite) {
    configure100();
    setProgress(PROGRESS_INDETERMINATE);
    // Going back through setProgress keeps the 18 added rows; hideProgress is the call that
    // removes them.
    setProgress(PROGRESS_NONE);
    EXPECT_EQ(PROGRESS_NONE, progressPercent);
    int w, h;
    windowSize(&w, &h);
    EXPECT_EQ(158, h);
    Grab g(double_buffer, 140, 158);
    expectFrameTopAndSides(g, 139);
    // The frame closes at row 139 as if the window were still 140 high, so the band below it has
    // no side lines and is white from column 0 to 139.
    for (int x = 0; x < 140; x++) ASSERT_EQ(frameGrey, g.at(x, 139)) << "bottom, x " << x;
    expectWhite(g, 0, 140, 139, 157);
}

TEST_F(Splash, TheSameValueDrawsNothing) {
    configure100();
    setProgress(50);
    // Mark a bar pixel behind the splash's back.
    GC marker = XCreateGC(disp, double_buffer, 0, nullptr);
    XSetForeground(disp, marker, 0);
    // Row 150 is bar row 10, and x = 30 lies inside the fill both at 50 (up to 70) and at 51 (up
    // to 71). A redraw of the bar would paint over the black point.
    XDrawPoint(disp, double_buffer, marker, 30, 150);
    setProgress(50);
    {
        Grab g(double_buffer, 140, 158);
        // The point is still black, so the second setProgress(50) did not draw the bar again.
        EXPECT_EQ(0ul, g.at(30, 150));
    }
    setProgress(51);
    {
        Grab g(double_buffer, 140, 158);
        // Column 0 of the fill image, since 30 is a multiple of 3.
        EXPECT_EQ(barColour(progress, 4, 0, 10), g.at(30, 150));
    }
    XFreeGC(disp, marker);
}

TEST_F(Splash, StripesMoveOnePixelEachRedrawAndComeBackAfterEleven) {
    configure100();
    setProgress(PROGRESS_INDETERMINATE);
    // No particular first frame is assumed, only one in the range 0 to 10; everything after is
    // counted from it.
    int start = currentFrame;
    ASSERT_GE(start, 0);
    ASSERT_LE(start, 10);
    Grab first(double_buffer, 140, 158);
    int frame = start;
    // Step 0 checks the picture setProgress left behind, and steps 1 to 11 each check one redraw.
    for (int step = 0; step <= 11; step++) {
        SCOPED_TRACE(step);
        if (step > 0) {
            redraw();
            // Mirrors the wrap from frame 10 to frame 0. The tile is ten pixels wide, so these two
            // frames show the same columns.
            frame = (frame + 1) % 11;
        }
        ASSERT_EQ(frame, currentFrame);
        Grab g(double_buffer, 140, 158);
        expectFrameTopAndSides(g, 139);
        // Tiles start at frame - 10 and every 10 pixels after.
        for (int y = 0; y < 18; y++) {
            for (int x = 0; x < 140; x++) {
                // The second remainder lifts negative results into 0 to 9: at x = 0 and frame 3,
                // -3 becomes 7, the column visible there when a tile starts at -7.
                int column = ((x - frame) % 10 + 10) % 10;
                ASSERT_EQ(barColour(progress_indefinite, 10, column, y), g.at(x, 140 + y))
                    << "stripe (" << x << ", " << y << ") at frame " << frame;
            }
        }
    }
    // Eleven redraws later the picture is where it started.
    EXPECT_EQ(start, currentFrame);
    // Compares with the grab taken before the first redraw, independently of the column formula
    // above.
    Grab last(double_buffer, 140, 158);
    for (int y = 140; y < 158; y++)
        for (int x = 0; x < 140; x++) ASSERT_EQ(first.at(x, y), last.at(x, y)) << x << ", " << y;
}

TEST_F(Splash, HideProgressShrinksTheWindowBack) {
    configure100();
    setProgress(50);
    // Unlike setProgress(PROGRESS_NONE), this takes the window back from 158 to 140 rows, and the
    // frame's bottom line must be at row 139 again.
    Printed printed = capture([] { hideProgress(); });
    EXPECT_EQ("[Splash] hideProgress()\n", printed.out);
    EXPECT_EQ(PROGRESS_NONE, progressPercent);
    int w, h;
    windowSize(&w, &h);
    EXPECT_EQ(140, w);
    EXPECT_EQ(140, h);
    Grab g(double_buffer, 140, 140);
    expectFrameTopAndSides(g, 139);
    for (int x = 0; x < 140; x++) ASSERT_EQ(frameGrey, g.at(x, 139)) << "bottom, x " << x;
    expectSplashImage(g, "splash100");
}

TEST_F(Splash, WithoutAnImageTheAreaStaysWhite) {
    const struct {
        const char* file;
        const char* loaderLine;
        // The damaged file fails after its header has been read, so the window takes its 300 x 200
        // although there is no image to show.
        int width, height;  // the sizes as the loader leaves them
    } cases[] = {
        {"missing.png", "[HttpDownloader] Unable to open file for reading: ", 100, 100},
        {"text/nativesplash.png", "[HttpDownloader] Failed to load PNG: ", 100, 100},
        {"damaged300x200.png", "[HttpDownloader] Failed to load PNG: ", 300, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Puts a valid image in place first, so that the failing load has something to replace.
        configure100();
        Printed printed = configure(c.file);
        EXPECT_NE(std::string::npos, printed.out.find(c.loaderLine + fixturePath(c.file) + "\n")) << printed.out;
        char sizeLine[128];
        snprintf(sizeLine, sizeof sizeLine, "[Splash] Got image of size: %d x %d\n", c.width, c.height);
        EXPECT_NE(std::string::npos, printed.out.find(sizeLine)) << printed.out;
        EXPECT_EQ(nullptr, splashImage);
        int W = c.width + 40, H = c.height + 40;
        int w, h;
        windowSize(&w, &h);
        EXPECT_EQ(W, w);
        EXPECT_EQ(H, h);
        // The previous image's picture must not stay behind either.
        redraw();
        Grab g(double_buffer, W, H);
        ASSERT_NE(nullptr, g.image);
        expectFrameTopAndSides(g, H - 1);
        // Everything inside the one pixel frame, including the area where the image would have
        // been.
        expectWhite(g, 1, 1, W - 2, H - 2);
        // The bar still works.
        setProgress(100);
        Grab withBar(double_buffer, W, H + 18);
        EXPECT_EQ(barColour(progress, 4, 0, 5), withBar.at(0, H + 5));
        // At 100 the fill reaches the last column. For W = 140 that is 139 % 3, column 1; for W =
        // 340 it is column 0.
        EXPECT_EQ(barColour(progress, 4, (W - 1) % 3, 5), withBar.at(W - 1, H + 5));
    }
}

// Headers of huge images (the files are cut short after a few bytes of
// image data): beyond 4096 pixels a side the image is refused before
// anything is allocated and the window is shown at the default size; at the
// bound it is taken like any PNG that fails after its header. No X request
// fails on the way.
TEST_F(Splash, HugeImageHeadersAreRefusedAndTheWindowShowsNoImage) {
    const struct {
        const char* file;
        unsigned long headerWidth, headerHeight;
        bool refused;
    } cases[] = {
        {"huge32728x10.png", 32728, 10, true},    {"huge40000x40000.png", 40000, 40000, true},
        {"huge70000x10.png", 70000, 10, true},    {"huge4097x1.png", 4097, 1, true},
        {"huge1x4097.png", 1, 4097, true},        {"huge4096x1.png", 4096, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        configure100();
        Printed printed = configure(c.file);
        char line[512];
        if (c.refused) {
            // Built as one string, so the loader's message, the splash's own and the size line
            // must follow each other directly in this order.
            snprintf(line, sizeof line,
                     "[HttpDownloader] PNG image of %lu x %lu is larger than 4096 x 4096: %s\n"
                     "[Splash] Splash image of %lu x %lu is too large (at most 4096 x 4096); showing the window "
                     "without an image\n[Splash] Got image of size: 100 x 100\n",
                     c.headerWidth, c.headerHeight, fixturePath(c.file).c_str(), c.headerWidth, c.headerHeight);
        } else {
            snprintf(line, sizeof line, "[HttpDownloader] Failed to load PNG: %s\n[Splash] Got image of size: %lu x %lu\n",
                     fixturePath(c.file).c_str(), c.headerWidth, c.headerHeight);
        }
        EXPECT_NE(std::string::npos, printed.out.find(line)) << printed.out;
        if (c.refused) {
            EXPECT_EQ("", printed.err);  // refused before libpng reads image data
        }
        EXPECT_EQ(nullptr, splashImage);
        // After a refusal the splash goes back to 100 x 100, whereas the loader by itself leaves
        // the header's sizes. The 4096 x 1 file is not refused and keeps its own.
        unsigned long width = c.refused ? 100 : c.headerWidth, height = c.refused ? 100 : c.headerHeight;
        EXPECT_EQ(width, image_width);
        EXPECT_EQ(height, image_height);
        Printed drawn = capture([] {
            setProgress(PROGRESS_INDETERMINATE);
            redraw();
            // X errors arrive later than the calls that cause them. Waiting for the server here
            // makes them show up while stderr is still being captured.
            XSync(disp, False);
        });
        EXPECT_EQ("", drawn.err);
        int w, h;
        windowSize(&w, &h);
        EXPECT_EQ((int)width + 40, w);
        EXPECT_EQ((int)height + 58, h);
        Grab g(double_buffer, w, h);
        ASSERT_NE(nullptr, g.image);
        // h includes the 18 rows of the bar, so h - 19 is the last row above it: 139 for the 158
        // row window, 40 for the 59 rows of the 4096 x 1 file.
        expectFrameTopAndSides(g, h - 19);
        // Row h - 19 is white between the side lines, because the frame has no bottom line while a
        // bar is shown.
        expectWhite(g, 1, 1, w - 2, h - 19);
    }
}

// A request that the server refuses is reported and the wrapper goes on.
TEST_F(Splash, XErrorsAreReportedAndDoNotEndTheProcess) {
    Printed printed = capture([] {
        XFreePixmap(disp, (Pixmap)0x3fffffff);  // no such pixmap
        // Without the wait the error could arrive after the capture had ended. Xlib's default
        // handler would end the process at this point.
        XSync(disp, False);
    });
    EXPECT_NE(std::string::npos, printed.err.find("[Splash] X error ignored: BadPixmap")) << printed.err;
    // A full configure afterwards shows that the connection still works and images can still be
    // loaded.
    configure100();
    EXPECT_NE(nullptr, splashImage);
}

}  // namespace
