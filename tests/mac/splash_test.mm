// The Cocoa splash window on GNUstep's event loop: the tests run on the run
// thread, as the start-up flow does, and read the view back pixel by pixel
// (and once the screen through xwd). They run in order, on one window.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <objc/runtime.h>

#include <string>
#include <vector>

#include "desktop/bartiles.h"
#include "mac/splash.h"
#include "tests/support/testfiles.h"

extern char** environ;

namespace {

// The splash fixture: 100 x 60, every pixel its own colour.
const int IMG_W = 100, IMG_H = 60;
void imagePixel(int x, int y, unsigned char* rgb) {
  rgb[0] = (unsigned char)(x * 2 + 1);
  rgb[1] = (unsigned char)(y * 4 + 3);
  rgb[2] = (unsigned char)(0x40 + (x + y) % 64);
}

void putU32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; i--) s += (char)((v >> (8 * i)) & 0xFF);
}
void chunk(std::string& png, const char* type, const std::string& data) {
  putU32(png, (uint32_t)data.size());
  std::string body = std::string(type, 4) + data;
  png += body;
  putU32(png, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
}
// An 8-bit RGB PNG of width x height; pixels from pixel(), or all black
// without one.
std::string pngBytes(int width, int height, void (*pixel)(int x, int y, unsigned char* rgb)) {
  std::string raw;
  raw.reserve((size_t)(3 * width + 1) * height);
  for (int y = 0; y < height; y++) {
    raw += '\0';
    if (!pixel) {
      raw.append((size_t)3 * width, '\0');
      continue;
    }
    for (int x = 0; x < width; x++) {
      unsigned char rgb[3];
      pixel(x, y, rgb);
      raw.append((const char*)rgb, 3);
    }
  }
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress((Bytef*)&packed[0], &size, (const Bytef*)raw.data(), raw.size());
  packed.resize(size);
  std::string ihdr;
  putU32(ihdr, (uint32_t)width);
  putU32(ihdr, (uint32_t)height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A few bytes whose header claims width x height (the data is one row).
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  std::string ihdr;
  putU32(ihdr, width);
  putU32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  std::string row(4, '\0');
  uLongf size = compressBound(row.size());
  std::string packed(size, '\0');
  compress((Bytef*)&packed[0], &size, (const Bytef*)row.data(), row.size());
  packed.resize(size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// An uncompressed RGB TIFF of width x height, all grey.
std::string tiffBytes(uint32_t width, uint32_t height) {
  auto u16 = [](std::string& s, uint16_t v) { s += (char)(v & 0xFF), s += (char)(v >> 8); };
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s += (char)((v >> (8 * i)) & 0xFF);
  };
  const uint16_t entries = 10;
  uint32_t bitsAt = 8 + 2 + 12 * entries + 4, dataAt = bitsAt + 6, dataSize = 3 * width * height;
  std::string t = "II*";
  t += '\0';
  u32(t, 8);
  u16(t, entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
    u16(t, tag), u16(t, type), u32(t, n);
    if (type == 3 && n == 1)
      u16(t, (uint16_t)value), u16(t, 0);
    else
      u32(t, value);
  };
  entry(256, 4, 1, width);       // width
  entry(257, 4, 1, height);      // height
  entry(258, 3, 3, bitsAt);      // 8, 8, 8 bits a sample
  entry(259, 3, 1, 1);           // no compression
  entry(262, 3, 1, 2);           // RGB
  entry(273, 4, 1, dataAt);      // the one strip
  entry(277, 3, 1, 3);           // samples a pixel
  entry(278, 4, 1, height);      // rows a strip
  entry(279, 4, 1, dataSize);    // the strip's bytes
  entry(284, 3, 1, 1);           // chunky
  u32(t, 0);
  u16(t, 8), u16(t, 8), u16(t, 8);
  t.append(dataSize, (char)0x80);
  return t;
}

// A GIF of width x height, every pixel grey (0x80): a two-colour table
// and LZW codes kept at 3 bits by a clear code before every two pixels.
std::string gifBytes(int width, int height) {
  auto u16 = [](std::string& s, int v) { s += (char)(v & 0xFF), s += (char)(v >> 8); };
  std::string g = "GIF89a";
  u16(g, width), u16(g, height);
  g += std::string("\x80\x00\x00", 3);                   // a table of 2 colours
  g += std::string("\x00\x00\x00\x80\x80\x80", 6);       // black, grey
  g += ',';
  u16(g, 0), u16(g, 0), u16(g, width), u16(g, height);
  g += '\0';
  g += '\x02';  // code size: clear 4, end 5
  std::string packed;
  unsigned bits = 0, used = 0;
  auto code = [&](unsigned c) {
    bits |= c << used;
    used += 3;
    while (used >= 8) packed += (char)(bits & 0xFF), bits >>= 8, used -= 8;
  };
  for (int i = 0; i < width * height; i++) {
    if (i % 2 == 0) code(4);
    code(1);
  }
  code(5);
  if (used > 0) packed += (char)(bits & 0xFF);
  for (size_t at = 0; at < packed.size(); at += 255) {
    std::string block = packed.substr(at, 255);
    g += (char)block.size();
    g += block;
  }
  g += '\0';
  g += ';';
  return g;
}

// A baseline JPEG of width x height, one grey component, every pixel 0x80:
// each 8 x 8 block is a DC difference of 0 and an end of block, a 1-bit code
// each in tables of one code.
std::string jpegBytes(int width, int height) {
  auto segment = [](unsigned code, const std::string& data) {
    size_t length = data.size() + 2;
    return std::string{(char)0xFF, (char)code, (char)(length >> 8), (char)length} + data;
  };
  std::string one16 = std::string(1, '\x01') + std::string(15, '\0');
  std::string j("\xFF\xD8", 2);
  j += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation table 0
  j += segment(0xC0, std::string{8, (char)(height >> 8), (char)height, (char)(width >> 8), (char)width, 1, 1,
                                 0x11, 0});
  j += segment(0xC4, std::string(1, '\x00') + one16 + std::string(1, '\0'));  // DC: category 0
  j += segment(0xC4, std::string(1, '\x10') + one16 + std::string(1, '\0'));  // AC: end of block
  j += segment(0xDA, std::string{1, 1, 0x00, 0, 63, 0});
  int blocks = ((width + 7) / 8) * ((height + 7) / 8);
  std::string data;
  unsigned bits = 0, used = 0;
  for (int i = 0; i < 2 * blocks; i++) {  // two 0 bits a block
    if (++used == 8) data += (char)bits, bits = 0, used = 0;
  }
  if (used > 0) data += (char)(bits | (0xFF >> used));  // padded with 1 bits
  return j + data + std::string("\xFF\xD9", 2);
}

// The same bytes with the logical screen and the image claiming width x
// height (the pixel data stays that of the small image).
std::string gifClaiming(std::string gif, uint32_t width, uint32_t height) {
  for (size_t at : {(size_t)6, (size_t)24}) {
    gif[at] = (char)width, gif[at + 1] = (char)(width >> 8);
    gif[at + 2] = (char)height, gif[at + 3] = (char)(height >> 8);
  }
  return gif;
}

// The same bytes with the frame header (SOF0) claiming width x height.
std::string jpegClaiming(std::string jpeg, uint32_t width, uint32_t height) {
  size_t at = jpeg.find("\xFF\xC0");
  if (at == std::string::npos) return "";
  jpeg[at + 5] = (char)(height >> 8), jpeg[at + 6] = (char)height;
  jpeg[at + 7] = (char)(width >> 8), jpeg[at + 8] = (char)width;
  return jpeg;
}

std::string tempFolder() { return getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp"; }

std::string writeFixturePng() {
  std::string path = tempFolder() + "/splash-fixture.png";
  writeFile(path, pngBytes(IMG_W, IMG_H, imagePixel));
  return path;
}

// What the main thread saw, for the run thread.
struct Shot {
  int W = 0, H = 0;
  std::vector<unsigned char> rgb;  // rows top to bottom
  int frameAfter = 0;              // currentFrame after this drawing
  const unsigned char* at(int x, int y) const { return &rgb[3 * (y * W + x)]; }
};
struct WindowState {
  NSRect frame = NSZeroRect;
  NSRect screen = NSZeroRect;
  NSInteger level = 0;
  bool visible = false;
  bool exists = false;
  bool threadRunning = false;
};

}  // namespace

@interface MainProbe : NSObject {
 @public
  Shot* shot;
  WindowState* state;
}
@end

@implementation MainProbe
- (void)takeShot {
  NSRect bounds = [splashView bounds];
  NSBitmapImageRep* rep = [splashView bitmapImageRepForCachingDisplayInRect:bounds];
  [splashView cacheDisplayInRect:bounds toBitmapImageRep:rep];
  shot->W = (int)[rep pixelsWide];
  shot->H = (int)[rep pixelsHigh];
  int spp = (int)[rep samplesPerPixel];
  int stride = (int)[rep bytesPerRow];
  const unsigned char* data = [rep bitmapData];
  shot->rgb.assign((size_t)3 * shot->W * shot->H, 0);
  for (int y = 0; y < shot->H; y++)
    for (int x = 0; x < shot->W; x++)
      for (int c = 0; c < 3; c++) shot->rgb[3 * (y * shot->W + x) + c] = data[y * stride + spp * x + c];
  shot->frameAfter = currentFrame;
}
- (void)readState {
  state->exists = win != nil;
  state->threadRunning = redrawThread != nil;
  if (!win) return;
  state->frame = [win frame];
  state->screen = [[NSScreen mainScreen] frame];
  state->level = [win level];
  state->visible = [win isVisible];
}
// The view asked to draw a part of it only, as AppKit does when part of a
// window needs it: drawRect: with that rectangle, over a view made black
// beforehand; the window's pixels read back (rows top to bottom).
- (void)takePartShot:(NSValue*)part {
  NSRect bounds = [splashView bounds];
  [splashView lockFocus];
  [[NSColor blackColor] set];
  NSRectFill(bounds);
  [splashView drawRect:[part rectValue]];
  NSBitmapImageRep* rep = [[NSBitmapImageRep alloc] initWithFocusedViewRect:bounds];
  [splashView unlockFocus];
  shot->W = (int)[rep pixelsWide];
  shot->H = (int)[rep pixelsHigh];
  int spp = (int)[rep samplesPerPixel];
  int stride = (int)[rep bytesPerRow];
  const unsigned char* data = [rep bitmapData];
  shot->rgb.assign((size_t)3 * shot->W * shot->H, 0);
  for (int y = 0; y < shot->H; y++)
    for (int x = 0; x < shot->W; x++)
      for (int c = 0; c < 3; c++) shot->rgb[3 * (y * shot->W + x) + c] = data[y * stride + spp * x + c];
  [rep release];
  [splashView setNeedsDisplay:YES];
}
- (void)moveAway {
  [win setFrameOrigin:NSMakePoint(3, 5)];
}
@end

// An image class for files of the type "raise" whose every way of reading
// raises NSMallocException.
@interface RaisingImageRep : NSImageRep
@end

@implementation RaisingImageRep
+ (NSArray*)imageUnfilteredFileTypes {
  return [NSArray arrayWithObject:@"raise"];
}
+ (NSArray*)imageFileTypes {
  return [self imageUnfilteredFileTypes];
}
+ (BOOL)canInitWithData:(NSData*)data {
  return [data length] >= 5 && memcmp([data bytes], "RAISE", 5) == 0;
}
+ (void)fail {
  [NSException raise:NSMallocException format:@"no memory for the pixels"];
}
+ (id)imageRepWithData:(NSData*)data {
  (void)data;
  [self fail];
  return nil;
}
+ (NSArray*)imageRepsWithData:(NSData*)data {
  (void)data;
  [self fail];
  return nil;
}
+ (id)imageRepWithContentsOfFile:(NSString*)file {
  (void)file;
  [self fail];
  return nil;
}
+ (NSArray*)imageRepsWithContentsOfFile:(NSString*)file {
  (void)file;
  [self fail];
  return nil;
}
- (id)initWithData:(NSData*)data {
  (void)data;
  [RaisingImageRep fail];
  [self release];
  return nil;
}
@end

namespace {

// Every decoding of image data by the bitmap image class is counted; while
// decodingRefused is set nothing is decoded (no images are given), so that a
// header that lies costs nothing in a test that expects no decoding at all.
int decodings = 0;
bool decodingRefused = false;
IMP originalRepsWithData = NULL;
IMP originalRepWithData = NULL;
IMP originalInitWithData = NULL;
id countedRepsWithData(id self, SEL selector, NSData* data) {
  decodings++;
  if (decodingRefused) return [NSArray array];
  return ((id(*)(id, SEL, NSData*))originalRepsWithData)(self, selector, data);
}
id countedRepWithData(id self, SEL selector, NSData* data) {
  decodings++;
  if (decodingRefused) return nil;
  return ((id(*)(id, SEL, NSData*))originalRepWithData)(self, selector, data);
}
id countedInitWithData(id self, SEL selector, NSData* data) {
  decodings++;
  if (decodingRefused) {
    [self release];
    return nil;
  }
  return ((id(*)(id, SEL, NSData*))originalInitWithData)(self, selector, data);
}
void countDecodings() {
  Class bitmap = [NSBitmapImageRep class];
  originalRepsWithData = method_setImplementation(class_getClassMethod(bitmap, @selector(imageRepsWithData:)),
                                                  (IMP)countedRepsWithData);
  originalRepWithData = method_setImplementation(class_getClassMethod(bitmap, @selector(imageRepWithData:)),
                                                 (IMP)countedRepWithData);
  originalInitWithData = method_setImplementation(class_getInstanceMethod(bitmap, @selector(initWithData:)),
                                                  (IMP)countedInitWithData);
}

MainProbe* probe = nil;
std::string fixture;

Shot shot() {
  Shot s;
  probe->shot = &s;
  [probe performSelectorOnMainThread:@selector(takeShot) withObject:nil waitUntilDone:YES];
  return s;
}
Shot partShot(NSRect part) {
  Shot s;
  probe->shot = &s;
  [probe performSelectorOnMainThread:@selector(takePartShot:) withObject:[NSValue valueWithRect:part] waitUntilDone:YES];
  return s;
}
WindowState windowState() {
  WindowState s;
  probe->state = &s;
  [probe performSelectorOnMainThread:@selector(readState) withObject:nil waitUntilDone:YES];
  return s;
}

// Watches currentFrame for up to 5 s from the value seen; the number of
// changes it saw, at most wanted (a loaded machine may take a while).
int redrawsSeen(int seen, int wanted) {
  int steps = 0;
  for (int i = 0; i < 500 && steps < wanted; i++) {
    usleep(10 * 1000);
    if (currentFrame != seen) {
      steps++;
      seen = currentFrame;
    }
  }
  return steps;
}

bool isWhite(const unsigned char* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// The RGB of column x, row y of a built-in tile.
void tilePixel(const unsigned char* tile, int width, int x, int y, unsigned char* rgb) {
  int stride = (3 * width + 3) / 4 * 4;
  const unsigned char* p = tile + y * stride + 3 * x;
  rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
}

// Compares the image area and every other pixel above the bar band (white).
void expectImageAndWhite(const Shot& s, int barRows) {
  int left = (s.W - IMG_W) / 2;
  int wrong = 0;
  for (int y = 0; y < s.H - barRows; y++) {
    for (int x = 0; x < s.W; x++) {
      const unsigned char* got = s.at(x, y);
      bool inImage = x >= left && x < left + IMG_W && y >= 20 && y < 20 + IMG_H;
      unsigned char want[3] = {255, 255, 255};
      if (inImage) imagePixel(x - left, y - 20, want);
      if (memcmp(got, want, 3) != 0 && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << (int)got[0] << "," << (int)got[1] << ","
                      << (int)got[2] << ", not " << (int)want[0] << "," << (int)want[1] << "," << (int)want[2];
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The bar band (bottom 18 rows): each column from the tile that expected(x)
// names (tile data, its width, its column).
template <typename F>
void expectBar(const Shot& s, F expected) {
  int wrong = 0;
  for (int x = 0; x < s.W; x++) {
    const unsigned char* tile;
    int width, column;
    expected(x, &tile, &width, &column);
    for (int r = 0; r < 18; r++) {
      unsigned char want[3];
      tilePixel(tile, width, column, r, want);
      const unsigned char* got = s.at(x, s.H - 18 + r);
      if (memcmp(got, want, 3) != 0 && wrong++ < 5)
        ADD_FAILURE() << "bar pixel " << x << "," << r << " differs (tile column " << column << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
}

void expectPercentBar(const Shot& s, int p) {
  int F = p * s.W / 100;
  expectBar(s, [&](int x, const unsigned char** tile, int* width, int* column) {
    if (x < F) {
      *tile = progress_lightblue, *width = 4, *column = x % 3;
    } else {
      *tile = track, *width = 4, *column = (x - F) % 3;
    }
  });
}

void expectStripes(const Shot& s) {
  int offset = s.frameAfter - 10;
  expectBar(s, [&](int x, const unsigned char** tile, int* width, int* column) {
    *tile = progress_lighblue_indefinite, *width = 10, *column = ((x - offset) % 10 + 10) % 10;
  });
}

void expectCentredOnScreen(const WindowState& w) {
  EXPECT_NEAR(NSMidX(w.frame), NSMidX(w.screen), 1.0);
  EXPECT_NEAR(NSMidY(w.frame), NSMidY(w.screen), 1.0);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
// The messages of NSLog lines (after the date, program and thread).
std::vector<std::string> logMessages(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : lines(text)) {
    size_t bracket = l.find("] ");
    if (bracket != std::string::npos) out.push_back(l.substr(bracket + 2));
  }
  return out;
}
int count(const std::vector<std::string>& v, const std::string& s) {
  int n = 0;
  for (auto& e : v) n += e == s;
  return n;
}

// The root window as xwd gives it (depth 24: red, green, blue in the low three bytes).
struct Screen {
  int width = 0, height = 0, bytesPerLine = 0, bytesPerPixel = 4;
  bool msbFirst = false;
  std::string data;
  void rgb(int x, int y, unsigned char* out) const {
    const unsigned char* p = (const unsigned char*)data.data() + y * bytesPerLine + bytesPerPixel * x;
    uint32_t v = 0;
    for (int i = 0; i < bytesPerPixel; i++) v |= (uint32_t)p[i] << (8 * (msbFirst ? bytesPerPixel - 1 - i : i));
    out[0] = (v >> 16) & 0xFF, out[1] = (v >> 8) & 0xFF, out[2] = v & 0xFF;
  }
};
bool grabScreen(Screen* screen) {
  std::string out = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/screen.xwd";
  const char* args[] = {"xwd", "-root", "-silent", "-out", out.c_str(), NULL};
  pid_t pid;
  int spawned = posix_spawnp(&pid, "xwd", NULL, NULL, (char**)args, environ);
  if (spawned != 0) {
    ADD_FAILURE() << "xwd cannot be started: " << strerror(spawned);
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "xwd ended with status " << status;
    return false;
  }
  std::string file = readFile(out);
  unlink(out.c_str());
  if (file.size() < 100) {
    ADD_FAILURE() << "xwd wrote " << file.size() << " bytes";
    return false;
  }
  auto field = [&](int i) {
    const unsigned char* p = (const unsigned char*)file.data() + 4 * i;
    return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  uint32_t headerSize = field(0), ncolors = field(19);
  screen->width = (int)field(4);
  screen->height = (int)field(5);
  screen->msbFirst = field(7) != 0;  // byte order
  screen->bytesPerLine = (int)field(12);
  // 32 bits a pixel, or 24 (packed) once GNUstep is connected.
  screen->bytesPerPixel = (int)field(11) / 8;
  if ((screen->bytesPerPixel != 3 && screen->bytesPerPixel != 4) ||
      screen->bytesPerLine < screen->bytesPerPixel * screen->width) {
    ADD_FAILURE() << "xwd gave " << field(11) << " bits a pixel in lines of " << screen->bytesPerLine << " bytes";
    return false;
  }
  size_t start = headerSize + 12 * ncolors;
  if (file.size() < start + (size_t)screen->bytesPerLine * screen->height) {
    ADD_FAILURE() << "xwd's file is cut short";
    return false;
  }
  screen->data = file.substr(start);
  return true;
}

class Splash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    probe = [[MainProbe alloc] init];
    fixture = writeFixturePng();
    [NSImageRep registerImageRepClass:[RaisingImageRep class]];
    countDecodings();
  }
};

TEST_F(Splash, InitMakesAHiddenWindow) {
  testing::internal::CaptureStdout();
  init();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Splash] Initing splash...\n[Splash] Loading images...\n");
  WindowState w = windowState();
  ASSERT_TRUE(w.exists);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.frame.size.width, 300);
  EXPECT_EQ(w.frame.size.height, 300);
  EXPECT_EQ(progressPercent, -100);
  EXPECT_EQ(maxFrames, 10);
}

TEST_F(Splash, ConfigureFitsTheWindowToTheImage) {
  WindowState before = windowState();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  configureSplash((char*)fixture.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Splash] configureSplash with URL " + fixture + "\n[Splash] Resizing to 140 100\n");
  EXPECT_EQ(count(logMessages(err), "Image Size: 100 : 60"), 1) << err;
  WindowState w = windowState();
  EXPECT_EQ(w.frame.size.width, 140);
  EXPECT_EQ(w.frame.size.height, 100);
  EXPECT_EQ(NSMidX(w.frame), NSMidX(before.frame));
  EXPECT_EQ(NSMidY(w.frame), NSMidY(before.frame));
}

TEST_F(Splash, ShownFloatingAndCentredWithTheImageAtItsMargin) {
  testing::internal::CaptureStdout();
  showSplash();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  WindowState w = windowState();
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.level, (NSInteger)CGWindowLevelForKey(kCGFloatingWindowLevelKey));
  EXPECT_EQ(w.level, (NSInteger)NSFloatingWindowLevel);
  expectCentredOnScreen(w);
  Shot s = shot();
  ASSERT_EQ(s.W, 140);
  ASSERT_EQ(s.H, 100);
  // No frame line: the outermost pixels are white like the rest.
  expectImageAndWhite(s, 0);
}

TEST_F(Splash, PercentageBarsFromTheTiles) {
  WindowState before = windowState();
  testing::internal::CaptureStdout();
  setProgress(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Splash] Resizing to 140 118\n");
  WindowState w = windowState();
  EXPECT_EQ(w.frame.size.height, 118);
  EXPECT_EQ(w.frame.origin.y, before.frame.origin.y - 9);
  EXPECT_EQ(w.frame.origin.x, before.frame.origin.x);
  EXPECT_FALSE(w.threadRunning);
  for (int p : {0, 1, 50, 99, 100}) {
    SCOPED_TRACE(p);
    setProgress(p);
    Shot s = shot();
    ASSERT_EQ(s.H, 118);
    expectImageAndWhite(s, 18);
    expectPercentBar(s, p);
  }
  testing::internal::CaptureStdout();
  setProgress(250);  // 100 already: nothing happens
  setProgress(-150);  // 0
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(progressPercent, 0);
  expectPercentBar(shot(), 0);
}

TEST_F(Splash, StripesMoveWhileTheRedrawThreadRuns) {
  testing::internal::CaptureStderr();
  setProgress(-1);
  // The thread logs before its first mark. The resize may still bring a
  // drawing or two of its own; the third comes from the thread.
  EXPECT_GE(redrawsSeen(currentFrame, 3), 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(logMessages(err), "Redrawer running!"), 1) << err;
  WindowState w = windowState();
  EXPECT_TRUE(w.threadRunning);
  EXPECT_EQ(w.frame.size.height, 118);  // already with bar
  Shot first = shot();
  expectImageAndWhite(first, 18);
  expectStripes(first);
  // With no drawing of ours the thread keeps having the view redrawn: the
  // stripes advance on their own.
  EXPECT_GE(redrawsSeen(first.frameAfter, 2), 2) << "the redraw thread had the view redrawn fewer than two times";
  expectStripes(shot());
}

TEST_F(Splash, LeavingIndeterminateCancelsTheThreadAndKeepsTheSize) {
  NSThread* thread = [redrawThread retain];
  ASSERT_NE(thread, nil);
  setProgress(40);
  WindowState w = windowState();
  EXPECT_FALSE(w.threadRunning);
  EXPECT_EQ(w.frame.size.height, 118);
  for (int i = 0; i < 500 && ![thread isFinished]; i++) usleep(10 * 1000);
  EXPECT_TRUE([thread isFinished]);
  [thread release];
  int frame = currentFrame;
  usleep(100 * 1000);
  expectPercentBar(shot(), 40);
  EXPECT_EQ(currentFrame, frame);
}

TEST_F(Splash, ConfigureWithABarSizesWithoutItAndTheBarTakesTheLowerMargin) {
  setProgress(-1);
  WindowState before = windowState();
  configureSplash((char*)fixture.c_str());
  WindowState w = windowState();
  EXPECT_EQ(w.frame.size.height, 100);
  EXPECT_EQ(NSMidY(w.frame), NSMidY(before.frame));
  EXPECT_EQ(progressPercent, -1);
  Shot s = shot();
  expectImageAndWhite(s, 18);
  expectStripes(s);
}

TEST_F(Splash, BackToNoBarShrinksAboutTheCentre) {
  NSThread* earlier = [redrawThread retain];  // the last test's, if it left one
  hideProgress();
  setProgress(-1);
  NSThread* thread = [redrawThread retain];
  WindowState before = windowState();
  ASSERT_EQ(before.frame.size.height, 118);
  testing::internal::CaptureStdout();
  setProgress(-100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Splash] Resizing to 140 100\n");
  WindowState w = windowState();
  EXPECT_EQ(w.frame.size.height, 100);
  EXPECT_EQ(w.frame.origin.y, before.frame.origin.y + 9);
  expectImageAndWhite(shot(), 0);
  // The cancelled threads end here, their start line logged, and not in the
  // next test, which counts that line (a loaded machine starts them late).
  for (NSThread* t : {earlier, thread}) {
    for (int i = 0; i < 500 && t != nil && ![t isFinished]; i++) usleep(10 * 1000);
    EXPECT_TRUE(t == nil || [t isFinished]);
    [t release];
  }
}

TEST_F(Splash, OtherNegativeValuesGrowTheWindowAndDrawNoBar) {
  testing::internal::CaptureStderr();
  setProgress(-50);
  usleep(100 * 1000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(logMessages(err), "Redrawer running!"), 0);
  WindowState w = windowState();
  EXPECT_FALSE(w.threadRunning);
  EXPECT_EQ(w.frame.size.height, 118);
  expectImageAndWhite(shot(), 0);  // the bar band is white too
  hideProgress();
  EXPECT_EQ(windowState().frame.size.height, 100);
  EXPECT_EQ(progressPercent, -100);
}

TEST_F(Splash, ShownAgainAfterHidingIsCentredAndDrawnOnTheScreen) {
  setProgress(60);
  hideSplash();
  EXPECT_FALSE(windowState().visible);
  EXPECT_EQ(progressPercent, 60);
  [probe performSelectorOnMainThread:@selector(moveAway) withObject:nil waitUntilDone:YES];
  showSplash();
  WindowState w = windowState();
  EXPECT_TRUE(w.visible);
  expectCentredOnScreen(w);
  Shot view = shot();
  usleep(200 * 1000);
  Screen screen;
  ASSERT_TRUE(grabScreen(&screen));
  ASSERT_EQ(screen.height, (int)w.screen.size.height);
  // Screen rows run downward from the top; the window's origin is its
  // lower-left corner.
  int left = (int)w.frame.origin.x;
  int top = screen.height - (int)(w.frame.origin.y + w.frame.size.height);
  int wrong = 0;
  for (int y = 0; y < view.H; y++)
    for (int x = 0; x < view.W; x++) {
      unsigned char got[3];
      screen.rgb(left + x, top + y, got);
      if (memcmp(got, view.at(x, y), 3) != 0) wrong++;
    }
  EXPECT_EQ(wrong, 0) << "of " << view.W * view.H << " pixels on the screen";
  // Around the window: the screen's own black, no frame line of ours.
  unsigned char outside[3];
  screen.rgb(left - 1, top + 10, outside);
  EXPECT_FALSE(isWhite(outside));
}

TEST_F(Splash, APartDrawnAloneLooksAsInTheWholeView) {
  Shot whole = shot();
  ASSERT_EQ(whole.W, 140);
  ASSERT_EQ(whole.H, 118);
  // View coordinates (y up): parts across the image's edge, the bar and a
  // corner of the margin.
  for (NSRect part : {NSMakeRect(10, 10, 60, 50), NSMakeRect(0, 0, 140, 30), NSMakeRect(100, 80, 40, 38)}) {
    SCOPED_TRACE(testing::Message() << part.origin.x << "," << part.origin.y);
    Shot s = partShot(part);
    ASSERT_EQ(s.W, whole.W);
    ASSERT_EQ(s.H, whole.H);
    // Within the part, the pixels of the whole view.
    int top = whole.H - (int)(part.origin.y + part.size.height);
    int wrong = 0;
    for (int y = top; y < top + (int)part.size.height; y++)
      for (int x = (int)part.origin.x; x < (int)(part.origin.x + part.size.width); x++)
        if (memcmp(s.at(x, y), whole.at(x, y), 3) != 0) wrong++;
    EXPECT_EQ(wrong, 0) << "of " << (int)(part.size.width * part.size.height) << " pixels";
  }
}

// What one configureSplash printed and logged, and the window after it.
struct Configured {
  std::vector<std::string> out, log;
  WindowState window;
};
Configured configure(const std::string& path) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  configureSplash((char*)path.c_str());
  Configured c;
  c.log = logMessages(testing::internal::GetCapturedStderr());
  c.out = lines(testing::internal::GetCapturedStdout());
  c.window = windowState();
  return c;
}

// configure(path) refused the image with `reason`: the window has its
// margins alone.
void expectNoImage(const Configured& r, const std::string& path, const std::string& reason) {
  EXPECT_EQ(r.out, (std::vector<std::string>{"[Splash] configureSplash with URL " + path, reason,
                                              "[Splash] Resizing to 40 40"}));
  EXPECT_EQ(count(r.log, "Image Size: 0 : 0"), 1);
  EXPECT_EQ(r.window.frame.size.width, 40);
}

TEST_F(Splash, ImagePathsInEveryScript) {
  std::string folder = tempFolder() + "/names";
  mkdir(folder.c_str(), 0755);
  std::string image = readFile(fixture);
  // Where a path cut at its first byte that is not UTF-8 would lead.
  writeFile(folder + "/bad", pngBytes(30, 20, NULL));
  const struct {
    const char* name;
    bool utf8;
  } cases[] = {
      {"plain.png", true},
      {"caf\xc3\xa9.png", true},
      {"\xe6\x97\xa5\xe6\x9c\xac.png", true},
      {"\xf0\x9f\x98\x80.png", true},
      {"bad\xff.png", false},
  };
  for (auto& c : cases) {
    std::string path = folder + "/" + c.name;
    SCOPED_TRACE(path);
    writeFile(path, image);
    Configured r = configure(path);
    if (c.utf8) {
      EXPECT_EQ(r.out, (std::vector<std::string>{"[Splash] configureSplash with URL " + path,
                                                  "[Splash] Resizing to 140 100"}));
      EXPECT_EQ(count(r.log, "Image Size: 100 : 60"), 1);
      EXPECT_EQ(r.window.frame.size.width, 140);
    } else {
      expectNoImage(r, path,
                    "[Splash] The splash image path is not in the file system's encoding; showing the "
                    "window without an image");
    }
  }
}

TEST_F(Splash, ImagesOverTheLimitAreRefused) {
  std::string jpeg = jpegBytes(20, 10);
  ASSERT_FALSE(jpeg.empty());
  const struct {
    const char* file;
    std::string bytes;
    int width, height;
  } cases[] = {
      // Refused from the header alone: decoding would ask for gigabytes.
      {"huge.png", pngHeaderOnly(30000, 30000), 30000, 30000},
      {"wide.png", pngHeaderOnly(4097, 1), 4097, 1},
      {"tall.png", pngHeaderOnly(1, 4097), 1, 4097},
      {"wide.tiff", tiffBytes(5000, 2), 5000, 2},
      // Small files whose headers lie.
      {"lying.jpg", jpegClaiming(jpeg, 20000, 20000), 20000, 20000},
      {"square.jpg", jpegClaiming(jpeg, 65535, 65535), 65535, 65535},
      {"lying.gif", gifClaiming(gifBytes(20, 10), 65535, 65535), 65535, 65535},
      // The image's name says PNG: the bytes decide.
      {"nativesplash.png", jpegClaiming(jpeg, 4097, 10), 4097, 10},
  };
  for (auto& c : cases) {
    std::string path = tempFolder() + "/" + c.file;
    SCOPED_TRACE(path);
    writeFile(path, c.bytes);
    decodings = 0;
    decodingRefused = true;
    Configured r = configure(path);
    decodingRefused = false;
    char line[200];
    snprintf(line, sizeof line,
             "[Splash] Splash image of %d x %d is too large (at most 4096 x 4096); showing the window without an "
             "image",
             c.width, c.height);
    expectNoImage(r, path, line);
    EXPECT_EQ(decodings, 0) << "the image code decoded the image";
  }
}

TEST_F(Splash, SmallImagesOfEveryFormatWhoseSizeIsReadAreShown) {
  // The image code decodes each (the count shows that it is watched).
  const struct {
    const char* file;
    std::string bytes;
    unsigned char tolerance;  // JPEG's loss
  } cases[] = {
      {"small.jpg", jpegBytes(20, 10), 6},
      {"small.gif", gifBytes(20, 10), 0},
      {"small.tiff", tiffBytes(20, 10), 0},
  };
  for (auto& c : cases) {
    std::string path = tempFolder() + "/" + c.file;
    SCOPED_TRACE(path);
    writeFile(path, c.bytes);
    decodings = 0;
    Configured r = configure(path);
    EXPECT_EQ(r.out, (std::vector<std::string>{"[Splash] configureSplash with URL " + path,
                                                "[Splash] Resizing to 60 50"}));
    EXPECT_EQ(count(r.log, "Image Size: 20 : 10"), 1);
    EXPECT_EQ(r.window.frame.size.width, 60);
    EXPECT_GT(decodings, 0);
    // Grey inside the image, white around it.
    Shot s = shot();
    ASSERT_EQ(s.W, 60);
    for (int y = 20; y < 30; y++)
      for (int x = 20; x < 40; x++)
        for (int k = 0; k < 3; k++) ASSERT_LE(abs(s.at(x, y)[k] - 0x80), c.tolerance) << x << "," << y;
    EXPECT_TRUE(isWhite(s.at(19, 25)));
    EXPECT_TRUE(isWhite(s.at(40, 25)));
  }
}

TEST_F(Splash, FormatsWhoseSizeIsNotReadFirstAreRefused) {
  // The image code reads these (XPM through its ImageMagick support), but
  // only once it has decoded them.
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"image.xpm", "/* XPM */\nstatic char *image[] = {\n\"2 2 1 1\",\n\"a c #808080\",\n\"aa\",\n\"aa\"};\n"},
      {"nativesplash.png", "/* XPM */\nstatic char *image[] = {\n\"2 2 1 1\",\n\"a c #808080\",\n\"aa\",\n\"aa\"};\n"},
      {"cut.jpg", jpegBytes(20, 10).substr(0, 12)},
      {"cut.gif", gifBytes(20, 10).substr(0, 9)},
      {"empty.png", ""},
  };
  for (auto& c : cases) {
    std::string path = tempFolder() + "/" + c.file;
    SCOPED_TRACE(path);
    writeFile(path, c.bytes);
    decodings = 0;
    Configured r = configure(path);
    expectNoImage(r, path,
                  "[Splash] The size of the splash image cannot be read from its header; showing the window "
                  "without an image");
    EXPECT_EQ(decodings, 0);
  }
}

TEST_F(Splash, AnImageTheImageCodeFailsOnGivesNoImage) {
  // Files of the type "raise" are read by an image class of this test that
  // raises, as the image code does when it cannot allocate the pixels.
  // Its bytes are a small GIF, whose size is read before any decoding.
  std::string path = tempFolder() + "/failing.raise";
  writeFile(path, gifBytes(2, 2));
  Configured r = configure(path);
  expectNoImage(r, path, "[Splash] The image code failed on the splash image; showing the window without an image");
  // The window goes on as before.
  configureSplash((char*)fixture.c_str());
  expectImageAndWhite(shot(), 18);
}

TEST_F(Splash, AnUnreadableImageGivesTheMarginsOnly) {
  testing::internal::CaptureStderr();
  configureSplash((char*)"/nonexistent/nativesplash.png");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(logMessages(err), "Image Size: 0 : 0"), 1) << err;
  WindowState w = windowState();
  EXPECT_EQ(w.frame.size.width, 40);
  EXPECT_EQ(w.frame.size.height, 40);
  Shot s = shot();
  for (int y = 0; y < s.H - 18; y++)
    for (int x = 0; x < s.W; x++) ASSERT_TRUE(isWhite(s.at(x, y))) << x << "," << y;
  expectPercentBar(s, 60);  // the bar is still drawn, in the lower margin
}

TEST_F(Splash, CleanupStopsTheThreadAndClosesTheWindow) {
  setProgress(-1);
  NSThread* thread = [redrawThread retain];
  ASSERT_NE(thread, nil);
  cleanup();
  WindowState w = windowState();
  EXPECT_FALSE(w.exists);
  EXPECT_FALSE(w.threadRunning);
  for (int i = 0; i < 500 && ![thread isFinished]; i++) usleep(10 * 1000);
  EXPECT_TRUE([thread isFinished]);
  [thread release];
  cleanup();  // nothing left: does nothing
  EXPECT_FALSE(windowState().exists);
}

}  // namespace
