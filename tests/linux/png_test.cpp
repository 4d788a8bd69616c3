// The PNG loader against fixtures of every colour type and bit depth, read
// back pixel by pixel at depths 24 and 32 on a private X server.
// GoogleTest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

#include <string>

#include "linux/png2.h"
#include "linux/splash.h"
#include "png_fixture.h"
#include "xvfb_server.h"

namespace {

// One connection is opened on first use and shared by all tests here. XInitThreads has to run
// before the other Xlib calls. A failed open leaves d null, so the next call tries again.
Display* display() {
    static Display* d = nullptr;
    if (!d) {
        XInitThreads();
        d = XOpenDisplay(nullptr);
    }
    return d;
}

// Points the loader at the screen's root visual (depth 24) or a 32-bit
// true-colour visual.
void useDepth(int depth) {
    Display* d = display();
    // An ASSERT in a helper ends the helper only; the calling test records the failure and goes
    // on.
    ASSERT_NE(nullptr, d);
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    // The screen's own depth needs no search, as its default visual fits. Another depth must have
    // a TrueColor visual on this screen, or the helper stops before the loader is set up.
    if (depth != DefaultDepth(d, screen)) {
        XVisualInfo info;
        ASSERT_TRUE(XMatchVisualInfo(d, screen, depth, TrueColor, &info)) << "no visual of depth " << depth;
        visual = info.visual;
    }
    // The load calls take neither a display nor a depth, so what is set here holds until the next
    // call. Each test that loads an image through these calls therefore picks its depth first.
    ASSERT_EQ(1, xorg_initialize(d, RootWindow(d, screen), depth, visual));
}

// Owns the image and destroys it at the end of its scope, also when a failed ASSERT leaves the
// test early. A copy would destroy the same image twice, so hand it on by pointer as load does.
struct Loaded {
    XImage* image = nullptr;
    unsigned long width = 100, height = 100;  // the splash's start values
    std::string out;
    ~Loaded() {
        if (image) XDestroyImage(image);
    }
};

void load(const std::string& file, Loaded* result) {
    // GoogleTest allows one stdout capture at a time, so load must not be called while another is
    // open. The capture ends before the results are checked, which keeps failure messages out of
    // result->out.
    testing::internal::CaptureStdout();
    result->image = xorg_load_image_from_png(fixturePath(file).c_str(), &result->width, &result->height);
    result->out = testing::internal::GetCapturedStdout();
}

// Every pixel of image equals the fixture's picture at this depth.
void expectPicture(XImage* image, const ExpectedPicture& picture, int depth) {
    // The order matters: a null image must not be read, and the sizes have to agree before the
    // loops index both pictures with the same x and y.
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(picture.width, (unsigned long)image->width);
    ASSERT_EQ(picture.height, (unsigned long)image->height);
    ASSERT_EQ(depth, image->depth);
    int wrong = 0;
    for (unsigned long y = 0; y < picture.height; y++) {
        for (unsigned long x = 0; x < picture.width; x++) {
            unsigned long want = expectedPixel(picture.at(x, y), depth);
            unsigned long got = XGetPixel(image, (int)x, (int)y);
            // wrong++ runs for each differing pixel, so the count goes on after five have been
            // reported in detail, and the check at the end shows the total.
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << want;
        }
    }
    EXPECT_EQ(0, wrong);
}

// The message has to equal the whole captured output, so an extra line from the loader fails the
// case as well.
struct FormatCase {
    const char* name;
    const char* message;  // what the loader prints for it
};

const char* const rgbLine = "[HttpDownloader] RGB Image found\n";
const char* const rgbaLine = "[HttpDownloader] RGB - ALPHA Image found\n";

// Each is also stored interlaced as "i_" + name.
const FormatCase formats[] = {
    {"gray1", ""},       {"gray1_trns", ""}, {"gray2", ""},         {"gray2_trns", ""},   {"gray4", ""},
    {"gray4_trns", ""},  {"gray8", ""},      {"gray8_trns", ""},    {"gray16", ""},       {"gray16_trns", ""},
    {"graya8", ""},      {"graya16", ""},    {"rgb8", rgbLine},     {"rgb8_trns", rgbLine}, {"rgb16", rgbLine},
    {"rgb16_trns", rgbLine}, {"pal1", ""},   {"pal1_trns", ""},     {"pal2", ""},         {"pal2_trns", ""},
    {"pal4", ""},        {"pal4_trns", ""},  {"pal8", ""},          {"pal8_trns", ""},    {"rgba8", rgbaLine},
    {"rgba16", rgbaLine}, {"blend", rgbaLine}, {"noend", rgbLine},
};

// The parameter is the depth handed to useDepth and expectedPixel.
class PngFormats : public testing::TestWithParam<int> {};

TEST_P(PngFormats, EveryColourTypeAndBitDepthLoadsPixelExact) {
    int depth = GetParam();
    useDepth(depth);
    for (const FormatCase& c : formats) {
        for (const std::string& name : {std::string(c.name), "i_" + std::string(c.name)}) {
            // These two are loaded in their plain form only.
            if (name == "i_blend" || name == "i_noend") continue;
            SCOPED_TRACE(name);
            ExpectedPicture picture;
            ASSERT_TRUE(loadExpected(name, &picture));
            // Declared inside the loop so that each image is destroyed before the next one is
            // loaded.
            Loaded loaded;
            load(name + ".png", &loaded);
            EXPECT_EQ(c.message, loaded.out);
            EXPECT_EQ(picture.width, loaded.width);
            EXPECT_EQ(picture.height, loaded.height);
            // A failed ASSERT in there returns here, and the remaining formats are still tried.
            expectPicture(loaded.image, picture, depth);
        }
    }
}

// 24 takes the branch of expectedPixel that blends over white, 32 the one that keeps alpha.
INSTANTIATE_TEST_SUITE_P(Depths, PngFormats, testing::Values(24, 32));

// The wanted values are written out instead of taken from expectedPixel, so a mistake shared by
// that formula and the loader would show here. White at alpha 128: the covered part rounds to 128
// and the white part is just under 127, so the sum truncates to 254.
TEST(PngLoader, BlendsOverWhiteBelowDepth32WithTruncation) {
    useDepth(24);
    Loaded loaded;
    load("blend.png", &loaded);
    ASSERT_NE(nullptr, loaded.image);
    // R, G, B, A in; what depth 24 shows.
    const struct {
        int x;
        unsigned long want;
    } cases[] = {
        {0, 0xFFFFFF},  // white, alpha 0
        {1, 0xFFFFFF},  // black, alpha 0: white
        {2, 0xFEFEFE},  // white, alpha 128: 254
        {3, 0x7E7E7E},  // black, alpha 128: 126
        {4, 0xCBCBCB},  // black, alpha 51: 203.99... truncated
        {6, 0x0AC81E},  // opaque keeps its colour
        {7, 0xFFFFFF},  // coloured, alpha 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.want, XGetPixel(loaded.image, c.x, 0));
    }
}

TEST(PngLoader, KeepsAlphaAndColoursAtDepth32) {
    useDepth(32);
    Loaded loaded;
    load("blend.png", &loaded);
    ASSERT_NE(nullptr, loaded.image);
    // The colour is not multiplied by alpha: white at alpha 0 keeps FFFFFF under a zero top byte.
    // Black at alpha 51 gives 0x33 on top of zeros.
    EXPECT_EQ(0x00FFFFFFul, XGetPixel(loaded.image, 0, 0));
    EXPECT_EQ(0x80000000ul, XGetPixel(loaded.image, 3, 0));
    EXPECT_EQ(0x33000000ul, XGetPixel(loaded.image, 4, 0));
    EXPECT_EQ(0xFF0AC81Eul, XGetPixel(loaded.image, 6, 0));
}

TEST(PngLoader, PaletteEntriesWithoutAlphaComeOutWhiteAtDepth24) {
    // pal2_trns gives entry 0 alpha 0; pal2 is the same picture without tRNS.
    useDepth(24);
    ExpectedPicture picture;
    ASSERT_TRUE(loadExpected("pal2_trns", &picture));
    Loaded withTrns, without;
    load("pal2_trns.png", &withTrns);
    load("pal2.png", &without);
    ASSERT_NE(nullptr, withTrns.image);
    ASSERT_NE(nullptr, without.image);
    int transparent = 0;
    for (unsigned long y = 0; y < picture.height; y++) {
        for (unsigned long x = 0; x < picture.width; x++) {
            const uint8_t* p = picture.at(x, y);
            // Only fully transparent pixels matter here; the others are compared in PngFormats.
            if (p[3] != 0) continue;
            transparent++;
            EXPECT_EQ(0xFFFFFFul, XGetPixel(withTrns.image, (int)x, (int)y));
            // The expected picture keeps the colour of a transparent entry, so the same bytes tell
            // what the file without tRNS must show at this place.
            EXPECT_EQ((unsigned long)p[0] << 16 | p[1] << 8 | p[2], XGetPixel(without.image, (int)x, (int)y));
        }
    }
    // Without this the test would pass on a picture that has no transparent pixel at all.
    EXPECT_GT(transparent, 0);
}

TEST(PngLoader, FailuresReturnNullAndSayWhy) {
    useDepth(24);
    const struct {
        const char* file;
        // A printf format; the %s becomes the full fixture path below.
        const char* line;
        // Sizes change as soon as the header has been read, even if the load then fails:
        // damaged300x200.png leaves 300 x 200 with a null image.
        unsigned long width, height;  // afterwards; 100 x 100 is untouched
    } cases[] = {
        {"missing.png", "[HttpDownloader] Unable to open file for reading: %s\n", 100, 100},
        {"text/nativesplash.png", "[HttpDownloader] Failed to load PNG: %s\n", 100, 100},
        {"empty.png", "[HttpDownloader] Failed to load PNG: %s\n", 100, 100},
        {"signatureonly.png", "[HttpDownloader] Failed to load PNG: %s\n", 100, 100},
        {"badheader.png", "[HttpDownloader] Failed to load PNG: %s\n", 100, 100},
        {"damaged300x200.png", "[HttpDownloader] Failed to load PNG: %s\n", 300, 200},
        {"truncated300x200.png", "[HttpDownloader] Failed to load PNG: %s\n", 300, 200},
        // Refused on its header alone, before the image or a row is allocated.
        {"huge40000x40000.png", "[HttpDownloader] PNG image of 40000 x 40000 is larger than 4096 x 4096: %s\n",
         40000, 40000},
        {"huge70000x10.png", "[HttpDownloader] PNG image of 70000 x 10 is larger than 4096 x 4096: %s\n", 70000,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Loaded loaded;
        load(c.file, &loaded);
        EXPECT_EQ(nullptr, loaded.image);
        char line[4096];
        snprintf(line, sizeof line, c.line, fixturePath(c.file).c_str());
        // Searched for rather than compared whole, since the loader may print other lines before
        // it, such as the colour type.
        EXPECT_NE(std::string::npos, loaded.out.find(line)) << loaded.out;
        EXPECT_EQ(c.width, loaded.width);
        EXPECT_EQ(c.height, loaded.height);
    }
    // The loader is still usable after libpng's error return.
    Loaded after;
    load("rgba8.png", &after);
    EXPECT_NE(nullptr, after.image);
}

TEST(PngLoader, PixmapHoldsTheImage) {
    useDepth(24);
    ExpectedPicture picture;
    ASSERT_TRUE(loadExpected("rgba8", &picture));
    // Zero at the start, so the sizes checked below can only come from the loader.
    unsigned long width = 0, height = 0;
    Pixmap pixmap = xorg_load_pixmap_from_png(fixturePath("rgba8.png").c_str(), &width, &height);
    ASSERT_NE(0ul, pixmap);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // Reads the pixmap back from the server as packed pixels, the form in which expectPicture
    // compares them.
    XImage* back = XGetImage(display(), pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    expectPicture(back, picture, 24);
    // expectPicture reports a null image but does not end this test.
    if (back) XDestroyImage(back);
    XFreePixmap(display(), pixmap);

    // The capture only keeps the loader's message out of the test log; its text is checked in
    // FailuresReturnNullAndSayWhy.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0ul, xorg_load_pixmap_from_png(fixturePath("missing.png").c_str(), &width, &height));
    testing::internal::GetCapturedStdout();
}

// Bit n moves to bit 31 - n: in 0xF0 bits 4 to 7 land on 27 to 24, which gives 0x0F000000.
TEST(PngLoader, RevbitsReversesAll32Bits) {
    const struct {
        unsigned int in, out;
    } cases[] = {
        {0, 0}, {1, 0x80000000u}, {0x80000000u, 1}, {0xF0, 0x0F000000u}, {0x12345678u, 0x1E6A2C48u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, revbits(c.in)) << std::hex << c.in;
}

TEST(ReadPngFile, ReadsTheRawRowsAndHeader) {
    const struct {
        const char* name;
        // In PNG, colour type 6 is RGB with alpha, and Adam7 interlacing takes seven passes where
        // a plain image takes one.
        int colorType, bitDepth, passes;
    } cases[] = {{"rgba8", 6, 8, 1}, {"i_rgba8", 6, 8, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectedPicture picture;
        ASSERT_TRUE(loadExpected(c.name, &picture));
        std::string path = fixturePath(std::string(c.name) + ".png");
        // The results land in globals, so they must be checked before the next round overwrites
        // them.
        read_png_file(&path[0]);
        EXPECT_EQ(picture.width, image_width);
        EXPECT_EQ(picture.height, image_height);
        EXPECT_EQ(c.colorType, color_type);
        EXPECT_EQ(c.bitDepth, bit_depth);
        EXPECT_EQ(c.passes, number_of_passes);
        ASSERT_NE(nullptr, row_pointers);
        // These fixtures hold four bytes a pixel in the order of the .rgba file, so a whole row
        // can be compared in one go. at(0, y) is where row y starts.
        for (unsigned long y = 0; y < picture.height; y++)
            EXPECT_EQ(0, memcmp(row_pointers[y], picture.at(0, y), 4 * picture.width)) << "row " << y;
    }
}

TEST(ReadPngFileDeathTest, EndsTheProcessOnEveryFailure) {
    const struct {
        const char* file;
        // A regular expression matched against stderr, hence the escaped brackets. The function
        // names inside are spelled the way the program prints them.
        const char* message;
    } cases[] = {
        {"missing.png", "\\[Splash\\] \\[read_png_file\\] File .*missing.png could not be opened for reading"},
        {"text/nativesplash.png", "\\[Splash\\] \\[read_png_file\\] File .*nativesplash.png is not recognized as a PNG"},
        {"empty.png", "is not recognized as a PNG file"},
        {"badheader.png", "\\[Splash\\] \\[read_png_file\\] Error during init_io"},
        {"damaged300x200.png", "\\[Splash\\] \\[read_pngp_file\\] Error during read_image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = fixturePath(c.file);
        // Runs the call in a child process, so the exit does not end the test program and the
        // globals here stay as they were.
        EXPECT_DEATH(read_png_file(&path[0]), c.message);
    }
}

}  // namespace
