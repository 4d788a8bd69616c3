// The macOS layer's logic without Cocoa: the splash state and geometry
// against a fake window, the drawing plan, the tile conversion, the
// download count and the shell's URL hand-over and menu titles.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop/bartiles.h"
#include "mac/downloadlogic.h"
#include "mac/shelllogic.h"
#include "mac/splashlogic.h"

namespace {

// ---- a fake window --------------------------------------------------------

struct FakeWindow {
  // The defaults fit a 300 by 300 image with 20 points on each side and no bar: 300 + 40 = 340.
  bool exists = true;
  double x = 100, y = 200, width = 340, height = 340;
  int frames = 0, starts = 0, cancels = 0, marks = 0;
  bool threadRunning = false;
};
// Global because the platform callbacks take no context argument; SetUp replaces it for each
// fixture test.
FakeWindow fake;

// Without a window it reports a frame of zeros along with false, the start that
// WithoutAWindowTheFrameStartsFromZero computes from.
bool fakeGetFrame(double* x, double* y, double* w, double* h) {
  if (!fake.exists) {
    *x = *y = *w = *h = 0;
    return false;
  }
  *x = fake.x, *y = fake.y, *w = fake.width, *h = fake.height;
  return true;
}
// Stores the frame even when exists is false, so a test can still read what was asked for.
void fakeSetFrame(double x, double y, double w, double h) {
  fake.frames++;
  fake.x = x, fake.y = y, fake.width = w, fake.height = h;
}
// Fails the running test if a start comes without a cancel after the previous start.
void fakeStart() {
  EXPECT_FALSE(fake.threadRunning) << "a second redraw thread beside the first";
  fake.starts++;
  fake.threadRunning = true;
}
void fakeCancel() {
  fake.cancels++;
  fake.threadRunning = false;
}
void fakeMark() { fake.marks++; }

// The splash state lives in globals that outlast a test, so SetUp has to reset each one the cases
// depend on.
class SplashLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks go in first because stopRedrawing may call the cancel one. It ends a thread
    // left by the previous test, and fake is replaced only afterwards, so that this cancel is not
    // counted.
    splashPlatform = {fakeGetFrame, fakeSetFrame, fakeStart, fakeCancel, fakeMark};
    stopRedrawing();
    fake = FakeWindow();
    progressPercent = -100;
    image_width = 300;
    image_height = 300;
    currentFrame = 0;
    maxFrames = 10;
    barTileHeight = 18;
  }
  // Expects totals since the last SetUp, not the change since the previous step.
  void counts(int frames, int starts, int cancels, int marks) {
    EXPECT_EQ(fake.frames, frames);
    EXPECT_EQ(fake.starts, starts);
    EXPECT_EQ(fake.cancels, cancels);
    EXPECT_EQ(fake.marks, marks);
  }
};

TEST_F(SplashLogic, ClampsBelowAndAboveTheRange) {
  // Values under -100 become 0, not -100, while -100 to -1 pass through unchanged because they
  // stand for states rather than percentages.
  struct {
    int in, out;
  } cases[] = {{-150, 0}, {-101, 0}, {-100, -100}, {-99, -99}, {-1, -1}, {0, 0}, {100, 100}, {101, 100}, {250, 100}};
  for (auto c : cases) EXPECT_EQ(clampProgress(c.in), c.out) << c.in;
  changeProgress(-150);
  EXPECT_EQ(progressPercent, 0);
  changeProgress(250);
  EXPECT_EQ(progressPercent, 100);
}

TEST_F(SplashLogic, IndeterminateGrowsAboutTheCentreAndStartsARedrawThread) {
  testing::internal::CaptureStdout();
  changeProgress(-1);
  std::string out = testing::internal::GetCapturedStdout();
  // The width is 300 + 40 and the height 300 + 40 + 18, the last being barTileHeight.
  EXPECT_EQ(out, "[Splash] Resizing to 340 358\n");
  EXPECT_EQ(fake.width, 340);
  EXPECT_EQ(fake.height, 358);
  EXPECT_EQ(fake.x, 100);
  EXPECT_EQ(fake.y, 191);  // 9 points below, 9 above
  counts(1, 1, 0, 1);
  EXPECT_EQ(progressPercent, -1);
}

TEST_F(SplashLogic, TheSameValueAgainDoesNothing) {
  changeProgress(-1);
  changeProgress(-1);
  counts(1, 1, 0, 1);
  // Called by hand to get back to the state without a bar and to zero counts within the same test;
  // -100 is then the value already set.
  SetUp();
  testing::internal::CaptureStdout();
  changeProgress(-100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  counts(0, 0, 0, 0);
}

TEST_F(SplashLogic, BarStateTable) {
  changeProgress(-1);  // grow, start
  counts(1, 1, 0, 1);
  // Going from -1 to 40 keeps the bar, so there is no new frame, only a cancel and a mark.
  changeProgress(40);  // cancel, keep the size
  counts(1, 1, 1, 2);
  EXPECT_EQ(fake.height, 358);
  changeProgress(-1);  // a new thread
  counts(1, 2, 1, 3);
  changeProgress(-100);  // shrink back, cancel
  counts(2, 2, 2, 4);
  EXPECT_EQ(fake.height, 340);
  // Shrinking by 18 moves y back up by 9, from 191 to 200, so a grow and shrink pair does not make
  // the window drift.
  EXPECT_EQ(fake.y, 200);
  EXPECT_FALSE(fake.threadRunning);
}

// Any value other than -100 takes the height with the bar, but the redraw thread belongs to -1
// alone.
TEST_F(SplashLogic, OtherNegativeValuesGrowTheWindowWithoutAThread) {
  changeProgress(-50);
  counts(1, 0, 0, 1);
  EXPECT_EQ(fake.height, 358);
  EXPECT_EQ(progressPercent, -50);
}

// Unlike changeProgress(-100), removeProgress does not cancel the thread; a separate stopRedrawing
// call has to. It also marks for redraw each time, even when the size stays the same.
TEST_F(SplashLogic, HideProgressShrinksAndLeavesTheThreadRunning) {
  changeProgress(-1);
  removeProgress();
  EXPECT_EQ(fake.height, 340);
  EXPECT_TRUE(fake.threadRunning);
  EXPECT_EQ(progressPercent, -100);
  counts(2, 1, 0, 2);
  removeProgress();  // already without bar: no resize
  counts(2, 1, 0, 3);
  stopRedrawing();
  EXPECT_FALSE(fake.threadRunning);
  stopRedrawing();  // nothing left to cancel
  EXPECT_EQ(fake.cancels, 1);
}

TEST_F(SplashLogic, FitImageSizesWithoutBarWhateverTheState) {
  changeProgress(-1);
  // Fractions are cut off, giving 200 by 100, and 40 is added to each side. The height leaves out
  // the 18-point bar although progressPercent is -1.
  fitImage(200.9, 100.2);
  EXPECT_EQ(image_width, 200);
  EXPECT_EQ(image_height, 100);
  EXPECT_EQ(fake.width, 240);
  EXPECT_EQ(fake.height, 140);
  // The centre stays put: x moves by (340 - 240) / 2 = 50 and y by (358 - 140) / 2 = 109.
  EXPECT_EQ(fake.x, 100 + 50);
  EXPECT_EQ(fake.y, 191 + 109);
  EXPECT_EQ(progressPercent, -1);  // the state is left alone
  fitImage(0, 0);  // no image
  EXPECT_EQ(fake.width, 40);
  EXPECT_EQ(fake.height, 40);
}

TEST_F(SplashLogic, WithoutAWindowTheFrameStartsFromZero) {
  fake.exists = false;
  setFrameSize(340, 358);
  // Centring about a zero frame gives (0 - 340) / 2 = -170 and (0 - 358) / 2 = -179.
  EXPECT_EQ(fake.x, -170);
  EXPECT_EQ(fake.y, -179);
}

// ---- drawing ----------------------------------------------------------------

struct Placed {
  SplashPiece piece;
  int x, y;
};
// The context is the vector that draw passes in; pieces are kept in drawing order.
void record(SplashPiece piece, int x, int y, void* context) {
  static_cast<std::vector<Placed>*>(context)->push_back({piece, x, y});
}
// The result also depends on the globals: progressPercent picks the bar, and at -1 each call moves
// currentFrame on. The percentage cases expect tiles 3 points apart for the fixed sizes of 4.
std::vector<Placed> draw(int W, int H, int imageW = 300, int imageH = 300, int stripes = 10) {
  SplashSizes sizes = {W, H, imageW, imageH, 4, 4, stripes};
  std::vector<Placed> placed;
  planDrawing(&sizes, record, &placed);
  return placed;
}
std::vector<int> xsOf(const std::vector<Placed>& placed, SplashPiece piece) {
  std::vector<int> xs;
  for (auto& p : placed)
    if (p.piece == piece) xs.push_back(p.x);
  return xs;
}
// The end is exclusive: steps(0, 70, 3) stops at 69.
std::vector<int> steps(int from, int below, int step) {
  std::vector<int> xs;
  for (int x = from; x < below; x += step) xs.push_back(x);
  return xs;
}

TEST_F(SplashLogic, ImageSitsTwentyPointsBelowTheTopAndIsCentred) {
  auto placed = draw(340, 358, 300, 300);
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(placed[0].piece, PIECE_IMAGE);
  EXPECT_EQ(placed[0].x, 20);
  // Counted from the bottom edge: 358 - 300 - 20 = 38.
  EXPECT_EQ(placed[0].y, 38);  // 18-point bar + 20-point gap below
  placed = draw(341, 340, 300, 300);
  EXPECT_EQ(placed[0].x, 20);  // (341 - 300) / 2 truncated
  EXPECT_EQ(placed[0].y, 20);
  EXPECT_TRUE(draw(340, 340, 0, 0).empty());  // no image, no bar
}

// The filled width F is W * p / 100 truncated: 1 of 340 gives 3, so one progress tile at 0 and
// track from 3. At 50 of 140 the last progress tile starts at 69 and the track at 70.
TEST_F(SplashLogic, PercentageTiles) {
  struct {
    int p, W;
    std::vector<int> filled, track;
  } cases[] = {
      {0, 340, {}, steps(0, 340, 3)},
      {1, 340, {0}, steps(3, 340, 3)},
      {50, 140, steps(0, 70, 3), steps(70, 140, 3)},
      {100, 340, steps(0, 340, 3), {}},
      {1, 99, {}, steps(0, 99, 3)},  // F is 0
  };
  for (auto& c : cases) {
    progressPercent = c.p;
    auto placed = draw(c.W, 358);
    EXPECT_EQ(xsOf(placed, PIECE_PROGRESS), c.filled) << c.p << " of " << c.W;
    EXPECT_EQ(xsOf(placed, PIECE_TRACK), c.track) << c.p << " of " << c.W;
    for (auto& p : placed) {
      if (p.piece != PIECE_IMAGE) {
        EXPECT_EQ(p.y, 0);
      }
    }
    EXPECT_TRUE(xsOf(placed, PIECE_STRIPES).empty());
  }
  progressPercent = 100;
  // 339 is 113 * 3, the last step still below the width of 340.
  EXPECT_EQ(xsOf(draw(340, 358), PIECE_PROGRESS).back(), 339);
}

TEST_F(SplashLogic, StripesMoveOnePointADrawing) {
  progressPercent = -1;
  std::vector<int> firsts;
  for (int i = 0; i < 12; i++) firsts.push_back(xsOf(draw(340, 358), PIECE_STRIPES).front());
  // The first tile runs through eleven positions, -10 to 0, before repeating. Starting at or left
  // of 0 leaves no gap at the left edge.
  EXPECT_EQ(firsts, (std::vector<int>{-9, -8, -7, -6, -5, -4, -3, -2, -1, 0, -10, -9}));
  auto xs = xsOf(draw(340, 358), PIECE_STRIPES);
  EXPECT_EQ(xs, steps(-8, 340, 10));
  // Without the stripes tile: no bar and no movement.
  int frame = currentFrame;
  EXPECT_TRUE(xsOf(draw(340, 358, 300, 300, 0), PIECE_STRIPES).empty());
  EXPECT_EQ(currentFrame, frame);
  // Other states neither draw nor move the stripes.
  for (int p : {-100, -50, -2, 40}) {
    progressPercent = p;
    auto placed = draw(340, 358);
    // Only 40 adds bar tiles to the image; -50 and -2 draw the image alone, even at the height
    // with a bar.
    EXPECT_EQ(placed.size(), p == 40 ? 1u + xsOf(placed, PIECE_PROGRESS).size() + xsOf(placed, PIECE_TRACK).size()
                                     : 1u);
    EXPECT_EQ(currentFrame, frame);
  }
}

TEST(TileConversion, SwapsBlueAndRedAndSkipsTheRowFill) {
  struct {
    const unsigned char* tile;
    int w, h;
  } tiles[] = {{track, track_w, track_h},
               {progress_lightblue, progress_w, progress_h},
               {progress_lighblue_indefinite, progress_indefinite_w, progress_indefinite_h}};
  for (auto& t : tiles) {
    // Five spare bytes per output row, filled with 0xEE, reveal any write past the pixels.
    int dstStride = 3 * t.w + 5;
    std::vector<unsigned char> out((size_t)dstStride * t.h, 0xEE);
    convertTile(t.tile, t.w, t.h, out.data(), dstStride);
    // Source rows are padded to a multiple of 4 bytes: 10 pixels take 30 bytes, stored as 32. Rows
    // keep their order.
    int stride = (3 * t.w + 3) / 4 * 4;
    for (int y = 0; y < t.h; y++) {
      for (int x = 0; x < t.w; x++)
        for (int c = 0; c < 3; c++)
          ASSERT_EQ(out[y * dstStride + 3 * x + c], t.tile[y * stride + 3 * x + 2 - c]) << x << "," << y;
      for (int f = 3 * t.w; f < dstStride; f++) ASSERT_EQ(out[y * dstStride + f], 0xEE);
    }
  }
  // Two colours as the Linux layer's table gives them (red, green, blue).
  unsigned char rgb[3 * 10 * 18];
  convertTile(progress_lighblue_indefinite, 10, 18, rgb, 30);
  EXPECT_EQ(rgb[0], 0xBE);
  EXPECT_EQ(rgb[1], 0xCD);
  EXPECT_EQ(rgb[2], 0xF5);
  // Red of the last pixel, row 17 and column 9, which is byte 537 of 540.
  EXPECT_EQ(rgb[17 * 30 + 3 * 9 + 0], 0x39);
}

// ---- download count -----------------------------------------------------------

TEST(DownloadCount, ProgressWithAndWithoutALength) {
  DownloadCount c;
  startCount(&c);
  EXPECT_FALSE(c.isDone);
  countResponse(&c, -1);
  // A preset value shows that countData leaves percent untouched when the length is unknown (-1)
  // and it returns false.
  float percent = -5;
  EXPECT_FALSE(countData(&c, 100, &percent));
  EXPECT_EQ(c.bytesReceived, 100);
  EXPECT_FALSE(countData(&c, 23, &percent));
  EXPECT_EQ(c.bytesReceived, 123);
  EXPECT_EQ(percent, -5);

  countResponse(&c, 400);  // a second response starts again
  EXPECT_EQ(c.bytesReceived, 0);
  struct {
    uint64_t length;
    float percent;
  } reports[] = {{100, 25}, {100, 50}, {300, 100}, {1, 100}};
  // Lengths add up: 100 and 200 of 400 give 25 and 50, then 500 would be 125 and is held at 100.
  for (auto r : reports) {
    ASSERT_TRUE(countData(&c, r.length, &percent));
    EXPECT_FLOAT_EQ(percent, r.percent);
  }
  countResponse(&c, 0);  // not a number or infinite: 100
  ASSERT_TRUE(countData(&c, 0, &percent));
  EXPECT_EQ(percent, 100);
  ASSERT_TRUE(countData(&c, 5, &percent));
  EXPECT_EQ(percent, 100);
}

TEST(DownloadCount, CountsIn32Bits) {
  DownloadCount c;
  startCount(&c);
  countResponse(&c, -1);
  // Left unset because an unknown length means it is neither written nor read.
  float percent;
  countData(&c, 2147483647u, &percent);
  countData(&c, 2, &percent);
  // 2147483647 + 2 is 2147483649, which wraps by 2^32 to -2147483647.
  EXPECT_EQ(c.bytesReceived, -2147483647);
}

TEST(DownloadCount, EndsFinishedOrFailed) {
  DownloadCount c;
  startCount(&c);
  // isDone is set either way; finished carries the second argument.
  endCount(&c, true);
  EXPECT_TRUE(c.isDone);
  EXPECT_TRUE(c.finished);
  startCount(&c);
  endCount(&c, false);
  EXPECT_TRUE(c.isDone);
  EXPECT_FALSE(c.finished);
}

// ---- splash image size --------------------------------------------------------

std::string pngStart(uint32_t width, uint32_t height) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; i--) s += (char)((v >> (8 * i)) & 0xFF);
  return s + std::string("\x08\x02\0\0\0", 5);
}

TEST(PngHeaderSize, ReadsTheSizeOrRefusesTheBytes) {
  std::string big = pngStart(30000, 30000);
  std::string other = pngStart(1, 2);
  other[12] = 'X';  // another chunk first
  std::string signature = pngStart(1, 2);
  signature[1] = 'p';
  struct {
    const char* name;
    std::string bytes;
    bool ok;
    uint32_t width, height;
  } cases[] = {
      {"small", pngStart(100, 60), true, 100, 60},
      {"large", big, true, 30000, 30000},
      {"big-endian", pngStart(0x01020304, 0xA0B0C0D0), true, 0x01020304, 0xA0B0C0D0},
      {"header only", pngStart(7, 9).substr(0, 24), true, 7, 9},
      {"one byte short", pngStart(7, 9).substr(0, 23), false, 0, 0},
      {"empty", "", false, 0, 0},
      {"not IHDR first", other, false, 0, 0},
      {"other signature", signature, false, 0, 0},
      {"a TIFF", std::string("II*\0\x08\0\0\0", 8) + std::string(30, '\0'), false, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t width = 11, height = 22;
    EXPECT_EQ(pngHeaderSize((const unsigned char*)c.bytes.data(), c.bytes.size(), &width, &height), c.ok);
    EXPECT_EQ(width, c.ok ? c.width : 11u);
    EXPECT_EQ(height, c.ok ? c.height : 22u);
  }
}

// ---- headers of the other formats (sizes only; no pixel data) ----

std::string be16(uint32_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string le16(uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A JPEG marker segment: FF, the code, the length (counting itself), data.
std::string jpegSegment(unsigned code, const std::string& data) {
  return std::string{(char)0xFF, (char)code} + be16((uint32_t)data.size() + 2) + data;
}
// A frame header of lines x samples with three components.
std::string jpegFrame(unsigned code, uint32_t width, uint32_t height) {
  return jpegSegment(code, std::string(1, 8) + be16(height) + be16(width) +
                               std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10));
}
const std::string kSoi("\xFF\xD8", 2);
const std::string kJfif = jpegSegment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
const std::string kScan = jpegSegment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6));
std::string jpegStart(uint32_t width, uint32_t height) { return kSoi + kJfif + jpegFrame(0xC0, width, height); }

// A GIF's header and logical screen (no colour table unless flags ask).
std::string gifStart(uint32_t width, uint32_t height, unsigned flags = 0, const char* version = "GIF89a") {
  return std::string(version) + le16(width) + le16(height) + std::string{(char)flags, 0, 0};
}
// An image descriptor with one data sub-block.
std::string gifImage(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  return "," + le16(left) + le16(top) + le16(width) + le16(height) + std::string("\0\x02\x02\x44\x01\0", 6);
}

// A number of size bytes in either byte order.
std::string num(uint64_t v, int size, bool bigEndian) {
  std::string b;
  for (int i = 0; i < size; i++) b += (char)(v >> (8 * (bigEndian ? size - 1 - i : i)));
  return b;
}

typedef std::vector<std::vector<uint32_t>> TiffDirectory;  // (tag, type, value) entries

// A TIFF (BigTIFF when big) of the directories, in one byte order; the last
// directory's next offset is loopTo.
std::string tiff(const std::vector<TiffDirectory>& directories, bool bigEndian = false, bool big = false,
                 uint64_t loopTo = 0) {
  int countSize = big ? 8 : 2, offsetSize = big ? 8 : 4, valueSize = big ? 8 : 4;
  std::string t = bigEndian ? "MM" : "II";
  t += num(big ? 43 : 42, 2, bigEndian);
  if (big) t += num(8, 2, bigEndian) + num(0, 2, bigEndian);
  t += num((uint64_t)t.size() + offsetSize, offsetSize, bigEndian);
  for (size_t d = 0; d < directories.size(); d++) {
    const TiffDirectory& entries = directories[d];
    t += num(entries.size(), countSize, bigEndian);
    for (const auto& e : entries) {
      t += num(e[0], 2, bigEndian) + num(e[1], 2, bigEndian) + num(1, big ? 8 : 4, bigEndian);
      int size = e[1] == 3 ? 2 : e[1] == 16 && big ? 8 : 4;
      t += num(e[2], size, bigEndian) + std::string((size_t)(valueSize - size), '\0');
    }
    bool last = d + 1 == directories.size();
    t += num(last ? loopTo : (uint64_t)t.size() + offsetSize, offsetSize, bigEndian);
  }
  return t;
}
std::string tiffLe(const std::vector<TiffDirectory>& directories, uint64_t loopTo = 0) {
  return tiff(directories, false, false, loopTo);
}
TiffDirectory tiffDirectory(uint32_t width, uint32_t height, uint32_t type = 4) {
  return {{256, type, width}, {257, type, height}, {259, 3, 1}};
}

std::string bmpStart(uint32_t infoSize, int32_t width, int32_t height) {
  std::string b = "BM" + le32(0) + le32(0) + le32(54) + le32(infoSize);
  if (infoSize == 12) return b + le16((uint32_t)width) + le16((uint32_t)height);
  return b + le32((uint32_t)width) + le32((uint32_t)height);
}

struct SizeCase {
  const char* name;
  std::string bytes;
  bool ok;
  uint32_t width, height;
};

std::vector<SizeCase> formatCases() {
  std::string fakeFrameInside = kSoi + jpegSegment(0xE1, "Exif" + jpegFrame(0xC0, 30000, 30000)) + jpegFrame(0xC0, 64, 32);
  std::string garbage = kSoi + kJfif + "x" + jpegFrame(0xC0, 64, 32);
  std::string filled = kSoi + kJfif + std::string(3, (char)0xFF) + jpegFrame(0xC2, 300, 200);
  std::string restart = kSoi + std::string("\xFF\xD0", 2) + kJfif + jpegFrame(0xC0, 64, 32);
  return {
      {"PNG", pngStart(100, 60), true, 100, 60},
      {"JPEG baseline", jpegStart(640, 480) + kScan, true, 640, 480},
      {"JPEG that claims 20000 x 20000", jpegStart(20000, 20000) + kScan + std::string(800, '\x55'), true, 20000,
       20000},
      {"JPEG that claims 65535 x 65535", jpegStart(65535, 65535), true, 65535, 65535},
      {"JPEG progressive after fill bytes", filled, true, 300, 200},
      {"JPEG lossless (SOF3)", kSoi + jpegFrame(0xC3, 5, 7), true, 5, 7},
      {"JPEG arithmetic (SOF9)", kSoi + jpegFrame(0xC9, 9, 5), true, 9, 5},
      {"JPEG frame header inside an APP1 segment", fakeFrameInside, true, 64, 32},
      {"JPEG DHT, JPG and DAC are no frame headers",
       kSoi + jpegSegment(0xC4, std::string(9, '\x7f')) + jpegSegment(0xC8, std::string(9, '\x7f')) +
           jpegSegment(0xCC, std::string(9, '\x7f')) + jpegFrame(0xC1, 8, 8),
       true, 8, 8},
      {"JPEG restart marker before the frame", restart, true, 64, 32},
      {"JPEG scan before the frame", kSoi + kJfif + kScan + jpegFrame(0xC0, 64, 32), false, 0, 0},
      {"JPEG height left to a DNL segment", kSoi + jpegFrame(0xC0, 64, 0), false, 0, 0},
      {"JPEG width 0", kSoi + jpegFrame(0xC0, 0, 64), false, 0, 0},
      {"JPEG bytes between segments", garbage, false, 0, 0},
      {"JPEG end before a frame", kSoi + kJfif + std::string("\xFF\xD9", 2), false, 0, 0},
      {"JPEG frame header too short", kSoi + jpegSegment(0xC0, std::string("\x08\0\x10\0\x10", 5)), false, 0, 0},
      {"JPEG segment length 1", kSoi + std::string("\xFF\xE0\x00\x01", 4) + jpegFrame(0xC0, 8, 8), false, 0, 0},
      {"GIF87a", gifStart(20, 10, 0, "GIF87a"), true, 20, 10},
      {"GIF that claims 65535 x 65535", gifStart(65535, 65535) + gifImage(0, 0, 1, 1) + ";", true, 65535, 65535},
      {"GIF with colour tables, an extension and frames",
       gifStart(40, 30, 0x81) + std::string(12, '\x10') + std::string("!\xF9\x04\x01\0\0\0\0", 8) + gifImage(0, 0, 40, 30) +
           gifImage(10, 5, 30, 25) + ";",
       true, 40, 30},
      {"GIF frame past the screen", gifStart(40, 30) + gifImage(4000, 1, 500, 5000) + ";", true, 4500, 5001},
      {"GIF frame after a local colour table",
       gifStart(4, 4) + "," + le16(0) + le16(0) + le16(9000) + le16(2) + std::string("\x80", 1) + std::string(6, '\x33') +
           std::string("\x02\x01\x44\0", 4) + gifImage(0, 0, 2, 7000) + ";",
       true, 9000, 7000},
      {"GIF whose blocks are cut short", gifStart(40, 30) + gifImage(0, 0, 40, 30).substr(0, 12), true, 40, 30},
      {"GIF screen of 0 with a frame", gifStart(0, 0) + gifImage(0, 0, 30, 5) + ";", true, 30, 5},
      {"GIF of nothing at all", gifStart(0, 0) + ";", false, 0, 0},
      {"GIF of another version", gifStart(20, 10, 0, "GIF88a"), false, 0, 0},
      {"TIFF little-endian LONG", tiffLe({tiffDirectory(20, 10)}), true, 20, 10},
      {"TIFF big-endian SHORT", tiff({tiffDirectory(300, 200, 3)}, true), true, 300, 200},
      {"BigTIFF big-endian LONG8", tiff({tiffDirectory(5000, 2, 16)}, true, true), true, 5000, 2},
      {"BigTIFF little-endian SHORT", tiff({tiffDirectory(7, 9, 3)}, false, true), true, 7, 9},
      {"TIFF LONG8 outside BigTIFF", tiffLe({tiffDirectory(7, 9, 16)}), false, 0, 0},
      {"TIFF of two directories, stacked", tiffLe({tiffDirectory(100, 50), tiffDirectory(80, 60, 3)}), true, 100, 110},
      {"TIFF directories past the limit together",
       tiffLe(std::vector<TiffDirectory>(5, tiffDirectory(10, 1000))), true, 10, 5000},
      {"TIFF directories in a loop", tiffLe({tiffDirectory(100, 50), tiffDirectory(80, 60)}, 8), false, 0, 0},
      {"TIFF without ImageLength", tiffLe({{{256, 4, 20}, {259, 3, 1}}}), false, 0, 0},
      {"TIFF width of another type", tiffLe({{{256, 5, 20}, {257, 4, 10}}}), false, 0, 0},
      {"TIFF of another version", std::string("II\x29\0\x08\0\0\0", 8) + tiffLe({tiffDirectory(2, 2)}).substr(8), false,
       0, 0},
      {"BMP info header", bmpStart(40, 20, 10), true, 20, 10},
      {"BMP top-down", bmpStart(124, 300, -200), true, 300, 200},
      {"BMP core header", bmpStart(12, 4000, 3), true, 4000, 3},
      {"BMP that claims 2^31 lines", bmpStart(40, 1, (int32_t)0x80000000), true, 1, 0x80000000u},
      {"BMP width 0", bmpStart(40, 0, 10), false, 0, 0},
      {"BMP negative width", bmpStart(40, -5, 10), false, 0, 0},
      {"BMP unknown header size", bmpStart(13, 20, 10), false, 0, 0},
      {"WebP", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(20, '\0'), false, 0, 0},
      {"PDF", "%PDF-1.4\n1 0 obj\n", false, 0, 0},
      {"ICO", std::string("\0\0\x01\0\x01\0\x10\x10", 8) + std::string(20, '\0'), false, 0, 0},
      {"text", "RAISE", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
}

TEST(ImageHeaderSize, TableOfFormats) {
  for (const SizeCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    uint32_t width = 11, height = 22;
    EXPECT_EQ(imageHeaderSize((const unsigned char*)c.bytes.data(), c.bytes.size(), &width, &height), c.ok);
    EXPECT_EQ(width, c.ok ? c.width : 11u);
    EXPECT_EQ(height, c.ok ? c.height : 22u);
  }
}

TEST(ImageHeaderSize, EveryHeaderCutShortIsRefused) {
  // Each ends where its size has been read: any shorter part gives none.
  const SizeCase headers[] = {
      {"PNG", pngStart(100, 60).substr(0, 24), true, 100, 60},
      {"JPEG", jpegStart(20000, 20000).substr(0, kSoi.size() + kJfif.size() + 10), true, 20000, 20000},
      {"GIF", gifStart(65535, 65535), true, 65535, 65535},
      {"TIFF", tiffLe({tiffDirectory(20, 10)}), true, 20, 10},
      {"TIFF, two directories", tiffLe({tiffDirectory(20, 10), tiffDirectory(30, 10)}), true, 30, 20},
      {"BMP", bmpStart(40, 20, 10), true, 20, 10},
      {"BMP core", bmpStart(12, 20, 10), true, 20, 10},
  };
  for (const SizeCase& c : headers) {
    SCOPED_TRACE(c.name);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(imageHeaderSize((const unsigned char*)c.bytes.data(), c.bytes.size(), &width, &height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    for (size_t length = 0; length < c.bytes.size(); length++)
      EXPECT_FALSE(imageHeaderSize((const unsigned char*)c.bytes.data(), length, &width, &height)) << length;
  }
}

TEST(ImageHeaderSize, FromTheFile) {
  std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/image-header-" +
                     std::to_string(getpid());
  // Metadata of more than a segment's 64 KB before the frame header, as an
  // image with a large colour profile has.
  std::string profile = jpegSegment(0xE2, std::string(65000, '\xC0')) + jpegSegment(0xE2, std::string(65000, '\xC0'));
  const SizeCase files[] = {
      {"PNG", pngStart(4097, 3) + std::string(1000, 'x'), true, 4097, 3},
      {"JPEG", kSoi + profile + jpegFrame(0xC0, 20000, 20000) + kScan, true, 20000, 20000},
      {"GIF", gifStart(65535, 65535) + gifImage(0, 0, 1, 1) + ";", true, 65535, 65535},
      {"TIFF", tiffLe({tiffDirectory(70, 80), tiffDirectory(90, 10)}), true, 90, 90},
      {"unknown", "RAISE", false, 0, 0},
  };
  for (const SizeCase& c : files) {
    SCOPED_TRACE(c.name);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    fclose(f);
    uint32_t width = 11, height = 22;
    EXPECT_EQ(imageFileSize(path.c_str(), &width, &height), c.ok);
    EXPECT_EQ(width, c.ok ? c.width : 11u);
    EXPECT_EQ(height, c.ok ? c.height : 22u);
  }
  unlink(path.c_str());
  uint32_t width = 11, height = 22;
  EXPECT_FALSE(imageFileSize(path.c_str(), &width, &height));
  EXPECT_EQ(width, 11u);
}

TEST(DownloadWatch, TimesOutAfterTheIntervalWithoutActivity) {
  DownloadWatch w;
  startWatch(&w, 2.5, 100.0);
  EXPECT_FALSE(watchTimedOut(&w, 102.4));
  EXPECT_TRUE(watchTimedOut(&w, 102.5));
  watchActivity(&w, 102.0);  // data: the idle time starts again
  EXPECT_FALSE(watchTimedOut(&w, 104.4));
  EXPECT_TRUE(watchTimedOut(&w, 104.6));
  for (double none : {0.0, -1.0}) {  // no interval: the default one
    startWatch(&w, none, 0.0);
    EXPECT_FALSE(watchTimedOut(&w, kDownloadDefaultTimeout - 0.1));
    EXPECT_TRUE(watchTimedOut(&w, kDownloadDefaultTimeout));
  }
}

TEST(DownloadWatch, FollowsSixteenRedirectsAndRefusesTheNext) {
  DownloadWatch w;
  startWatch(&w, 60, 0);
  for (int i = 0; i < 16; i++) ASSERT_TRUE(watchRedirect(&w)) << i;
  EXPECT_FALSE(watchRedirect(&w));
  EXPECT_FALSE(watchRedirect(&w));
  EXPECT_EQ(w.redirects, 16);
  startWatch(&w, 60, 0);  // a new transfer counts from 0
  EXPECT_TRUE(watchRedirect(&w));
}

TEST(ResolveLocation, ReferencesAgainstTheRequestsURL) {
  // RFC 3986, section 5.4, and the shapes a server sends.
  struct {
    const char* base;
    const char* reference;
    const char* expected;
  } rows[] = {
      {"http://127.0.0.1:8080/start", "/ok", "http://127.0.0.1:8080/ok"},
      {"http://h:1/dir/start?x=1", "next", "http://h:1/dir/next"},
      {"http://h/dir/start", "http://other:9/v.txt", "http://other:9/v.txt"},
      {"https://h/dir/start", "//mirror/jre.tar", "https://mirror/jre.tar"},
      {"http://h", "a", "http://h/a"},
      {"http://a/b/c/d;p?q", "g:h", "g:h"},
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y#s"},
      {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
      {"http://a/b/c/d;p?q", "..", "http://a/b/"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../..", "http://a/"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
      {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
      {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
      {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
      {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
      {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
  };
  for (auto& r : rows) {
    char out[256];
    ASSERT_TRUE(resolveLocation(r.base, r.reference, out, sizeof out)) << r.base << " + " << r.reference;
    EXPECT_STREQ(out, r.expected) << r.base << " + " << r.reference;
  }
}

TEST(ResolveLocation, RefusesWhatCannotBeResolved) {
  char out[40];
  EXPECT_FALSE(resolveLocation("/relative/base", "/ok", out, sizeof out));
  EXPECT_FALSE(resolveLocation("http://h/p", "", out, sizeof out));
  // The result and its NUL must fit.
  EXPECT_TRUE(resolveLocation("http://h/", "/abcdefghijklmnopqrstu", out, 31));  // 30 characters
  EXPECT_STREQ(out, "http://h/abcdefghijklmnopqrstu");
  EXPECT_FALSE(resolveLocation("http://h/", "/abcdefghijklmnopqrstu", out, 30));
}

TEST(DownloadURL, HttpAndHttpsInAnyCaseOnlyWithTheSchemeInSmallLetters) {
  struct {
    const char* url;
    const char* expected;  // NULL: refused
  } rows[] = {
      {"http://h/v.txt", "http://h/v.txt"},
      {"HTTP://H/V.txt", "http://H/V.txt"},
      {"hTtPs://h:8443/a?B=C", "https://h:8443/a?B=C"},
      {"file:///etc/passwd", NULL},
      {"FILE:///etc/passwd", NULL},
      {"ftp://h/v.txt", NULL},
      {"httpx://h/", NULL},
      {"https+x://h/", NULL},
      {"Skelvane-JRE-version.txt", NULL},
      {"", NULL},
      {"//h/v.txt", NULL},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.url);
    char out[64];
    memset(out, 'x', sizeof out);
    bool ok = normaliseDownloadURL(row.url, out, sizeof out);
    EXPECT_EQ(ok, row.expected != NULL);
    if (row.expected) {
      EXPECT_STREQ(out, row.expected);
    }
  }
  // The result and its NUL must fit.
  char small[15];
  EXPECT_TRUE(normaliseDownloadURL("HTTP://h/v.txt", small, 15));
  EXPECT_FALSE(normaliseDownloadURL("HTTP://h/v.txt", small, 14));
}

// ---- shell ------------------------------------------------------------------

TEST(URLHandOver, EachStoreIsANewCopyAndEarlierCopiesStay) {
  char* slot = NULL;
  EXPECT_EQ(loadRequestedURL(&slot), nullptr);
  char text[] = "myapp://first";
  storeRequestedURL(&slot, text);
  char* first = loadRequestedURL(&slot);
  ASSERT_NE(first, text);
  // Overwriting the caller's buffer shows that the slot holds a copy and not the pointer it was
  // given.
  strcpy(text, "changed!");
  EXPECT_STREQ(first, "myapp://first");
  storeRequestedURL(&slot, "myapp://second/\xC3\xA9\xE2\x82\xAC");
  char* second = loadRequestedURL(&slot);
  EXPECT_STREQ(second, "myapp://second/\xC3\xA9\xE2\x82\xAC");
  EXPECT_NE(first, second);
  // The first copy is still allocated and whole (a sanitizer build would
  // stop here if it had been freed).
  EXPECT_STREQ(first, "myapp://first");
  // The handler keeps its copies for the life of the process; this test
  // owns its slot's.
  free(first);
  free(second);
}

// Only %@ and %% are replaced; other sequences and a lone % at the end stay as they are. An
// inserted name is not scanned again, so a %@ inside it survives. The caller frees the result.
TEST(MenuTitles, PlaceholdersTakeTheName) {
  struct {
    const char* title;
    const char* name;
    const char* out;
  } cases[] = {
      {"About %@", "Demo", "About Demo"},
      {"Hide %@ now, 100%% sure", "Demo", "Hide Demo now, 100% sure"},
      {"Quit %@", NULL, "Quit (null)"},
      {"Preferences", "Demo", "Preferences"},
      {"", "Demo", ""},
      {"%@ and %@", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9 and \xC3\xA9t\xC3\xA9"},
      {"Odd %d %s %", "Demo", "Odd %d %s %"},
      {"%@", "a %@ name", "a %@ name"},
  };
  for (auto& c : cases) {
    char* out = allocMenuTitle(c.title, c.name);
    EXPECT_STREQ(out, c.out) << c.title;
    free(out);
  }
}

}  // namespace
