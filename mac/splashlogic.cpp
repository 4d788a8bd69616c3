#include "mac/splashlogic.h"

#include <stdio.h>
#include <string.h>

static bool noFrame(double* x, double* y, double* width, double* height) {
  *x = *y = *width = *height = 0;
  return false;
}
static void noSetFrame(double, double, double, double) {}
static void noThread() {}

SplashPlatform splashPlatform = {noFrame, noSetFrame, noThread, noThread, noThread};

int progressPercent = -100;
int image_width = 300;
int image_height = 300;
int currentFrame = 0;
int maxFrames = 0;
double barTileHeight = 0;
pthread_mutex_t splashStateLock = PTHREAD_MUTEX_INITIALIZER;

// Whether a redraw thread was started and not yet cancelled.
static bool redrawing = false;

int clampProgress(int value) {
  if (value < -100) return 0;
  if (value > 100) return 100;
  return value;
}

void setFrameSize(int width, int height) {
  double x, y, oldWidth, oldHeight;
  if (!splashPlatform.getFrame(&x, &y, &oldWidth, &oldHeight)) x = y = oldWidth = oldHeight = 0;
  // Half of the growth goes to each side: from width 300 to 340, x moves 20 to the left and the
  // centre stays.
  double newX = x - (width - oldWidth) * 0.5;
  double newY = y - (height - oldHeight) * 0.5;
  printf("[Splash] Resizing to %d %d\n", width, height);
  fflush(stdout);
  splashPlatform.setFrame(newX, newY, width, height);
}

int splashWidth() {
  pthread_mutex_lock(&splashStateLock);
  int width = image_width + 2 * splashBuffer;
  pthread_mutex_unlock(&splashStateLock);
  return width;
}

int splashHeightWithoutBar() {
  pthread_mutex_lock(&splashStateLock);
  int height = image_height + 2 * splashBuffer;
  pthread_mutex_unlock(&splashStateLock);
  return height;
}

int splashHeightWithBar() {
  pthread_mutex_lock(&splashStateLock);
  int height = (int)((double)(image_height + 2 * splashBuffer) + barTileHeight);
  pthread_mutex_unlock(&splashStateLock);
  return height;
}

// The lock must not be held by the caller here: both size functions take it themselves, and a
// default mutex cannot be taken twice by one thread.
void setFrameSizeWithBar() { setFrameSize(splashWidth(), splashHeightWithBar()); }

void setFrameSizeWithoutBar() { setFrameSize(splashWidth(), splashHeightWithoutBar()); }

static void cancelRedraw() {
  if (!redrawing) return;
  redrawing = false;
  splashPlatform.cancelRedrawThread();
}

void changeProgress(int value) {
  int v = clampProgress(value);
  pthread_mutex_lock(&splashStateLock);
  int old = progressPercent;
  pthread_mutex_unlock(&splashStateLock);
  // An unchanged value ends here, so repeating -1 does not restart the redraw thread.
  if (v == old) return;
  if (old == -100)
    setFrameSizeWithBar();
  else if (v == -100)
    setFrameSizeWithoutBar();
  // removeProgress leaves a thread running, so after -1, a hide and -1 again this cancels the old
  // one before the next starts.
  cancelRedraw();
  if (v == -1) {
    splashPlatform.startRedrawThread();
    redrawing = true;
  }
  pthread_mutex_lock(&splashStateLock);
  progressPercent = v;
  pthread_mutex_unlock(&splashStateLock);
  splashPlatform.markForRedisplay();
}

void removeProgress() {
  pthread_mutex_lock(&splashStateLock);
  int old = progressPercent;
  pthread_mutex_unlock(&splashStateLock);
  if (old != -100) setFrameSizeWithoutBar();
  pthread_mutex_lock(&splashStateLock);
  progressPercent = -100;
  pthread_mutex_unlock(&splashStateLock);
  splashPlatform.markForRedisplay();
}

void fitImage(double width, double height) {
  pthread_mutex_lock(&splashStateLock);
  image_width = (int)width;
  image_height = (int)height;
  pthread_mutex_unlock(&splashStateLock);
  setFrameSizeWithoutBar();
}

void stopRedrawing() { cancelRedraw(); }

static uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

bool pngHeaderSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, chunk length, "IHDR", width, height.
  if (length < 24 || memcmp(bytes, signature, 8) != 0 || memcmp(bytes + 12, "IHDR", 4) != 0) return false;
  *width = bigEndian32(bytes + 16);
  *height = bigEndian32(bytes + 20);
  return true;
}

// Where the size readers take their bytes from: a block in memory, or a
// file when bytes is NULL.
struct ImageSource {
  const unsigned char* bytes;
  size_t length;
  FILE* file;
};

// Copies length bytes from offset into into; false when fewer are there.
static bool readAt(const ImageSource* source, uint64_t offset, void* into, size_t length) {
  if (source->bytes != NULL) {
    if (offset > source->length || length > source->length - offset) return false;
    memcpy(into, source->bytes + offset, length);
    return true;
  }
  if (offset > (uint64_t)INT64_MAX || fseeko(source->file, (off_t)offset, SEEK_SET) != 0) return false;
  return fread(into, 1, length, source->file) == length;
}

static unsigned readByte(const ImageSource* source, uint64_t offset, bool* ok) {
  unsigned char byte = 0;
  if (!readAt(source, offset, &byte, 1)) *ok = false;
  return byte;
}

// Unsigned numbers of 2, 4 or 8 bytes, most significant first or last.
static uint64_t number(const unsigned char* p, int size, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < size; i++) value = value << 8 | p[bigEndian ? i : size - 1 - i];
  return value;
}

static bool pngSize(const ImageSource* source, uint32_t* width, uint32_t* height) {
  unsigned char header[24];
  return readAt(source, 0, header, sizeof header) && pngHeaderSize(header, sizeof header, width, height);
}

// The frame header's markers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC
// (CC), which share the range.
static bool isFrameMarker(unsigned code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Segment after segment from SOI, each a marker (0xFF, fill bytes 0xFF, a
// code) and, but for RSTn and TEM, a 2-byte length that counts itself.
// Only fill bytes may lie between segments: a decoder that skips anything
// else could find another frame header than this reading.
static bool jpegSize(const ImageSource* source, uint32_t* width, uint32_t* height) {
  bool ok = true;
  if (readByte(source, 0, &ok) != 0xFF || readByte(source, 1, &ok) != 0xD8 || !ok) return false;
  uint64_t at = 2;
  for (;;) {
    if (readByte(source, at++, &ok) != 0xFF || !ok) return false;
    unsigned code;
    do {
      code = readByte(source, at++, &ok);
      if (!ok) return false;
    } while (code == 0xFF);
    // A second SOI, EOI, or a scan before any frame header: no size.
    if (code == 0x00 || code == 0xD8 || code == 0xD9 || code == 0xDA) return false;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    unsigned char field[2];
    if (!readAt(source, at, field, 2)) return false;
    uint64_t length = number(field, 2, true);
    if (length < 2) return false;
    if (isFrameMarker(code)) {
      // Precision, lines, samples a line, components.
      unsigned char frame[6];
      if (length < 8 || !readAt(source, at + 2, frame, sizeof frame)) return false;
      uint32_t lines = (uint32_t)number(frame + 1, 2, true), samples = (uint32_t)number(frame + 3, 2, true);
      // 0 lines: the height comes later, in a DNL segment.
      if (lines == 0 || samples == 0) return false;
      *width = samples;
      *height = lines;
      return true;
    }
    at += length;
  }
}

// The sub-blocks after a GIF extension or image data: a length byte, that
// many bytes, until a length of 0. Where the blocks end, or false when the
// bytes end first.
static bool skipSubBlocks(const ImageSource* source, uint64_t* at) {
  bool ok = true;
  for (;;) {
    unsigned length = readByte(source, (*at)++, &ok);
    if (!ok) return false;
    if (length == 0) return true;
    *at += length;
  }
}

// The logical screen, and the extent of each image descriptor after it
// (some decoders size the picture by its frames). The blocks are walked as
// far as the bytes go: a decoder cannot reach a frame that is not there.
static bool gifSize(const ImageSource* source, uint32_t* width, uint32_t* height) {
  unsigned char screen[13];
  if (!readAt(source, 0, screen, sizeof screen)) return false;
  if (memcmp(screen, "GIF87a", 6) != 0 && memcmp(screen, "GIF89a", 6) != 0) return false;
  uint32_t w = (uint32_t)number(screen + 6, 2, false), h = (uint32_t)number(screen + 8, 2, false);
  uint64_t at = sizeof screen;
  if (screen[10] & 0x80) at += 3u << ((screen[10] & 7) + 1);
  bool ok = true;
  for (;;) {
    unsigned block = readByte(source, at++, &ok);
    if (!ok || block == 0x3B) break;
    if (block == 0x21) {
      at++;  // the extension's label
      if (!skipSubBlocks(source, &at)) break;
    } else if (block == 0x2C) {
      // Left, top, width, height, flags.
      unsigned char image[9];
      if (!readAt(source, at, image, sizeof image)) break;
      uint32_t right = (uint32_t)(number(image, 2, false) + number(image + 4, 2, false));
      uint32_t bottom = (uint32_t)(number(image + 2, 2, false) + number(image + 6, 2, false));
      if (right > w) w = right;
      if (bottom > h) h = bottom;
      at += sizeof image;
      if (image[8] & 0x80) at += 3u << ((image[8] & 7) + 1);
      at++;  // the LZW code size
      if (!skipSubBlocks(source, &at)) break;
    } else {
      break;  // not GIF any more: decoders stop here too
    }
  }
  if (w == 0 || h == 0) return false;
  *width = w;
  *height = h;
  return true;
}

// Up to how many directories are compared to find a loop in their chain.
enum { TIFF_DIRECTORIES_KEPT = maxSplashSide + 1 };

// The directories of a TIFF (or BigTIFF) one after the other, each with its
// ImageWidth (256) and ImageLength (257) as SHORT, LONG or LONG8 values.
static bool tiffSize(const ImageSource* source, uint32_t* width, uint32_t* height) {
  unsigned char header[16];
  if (!readAt(source, 0, header, 8)) return false;
  bool bigEndian;
  if (memcmp(header, "II", 2) == 0)
    bigEndian = false;
  else if (memcmp(header, "MM", 2) == 0)
    bigEndian = true;
  else
    return false;
  unsigned version = (unsigned)number(header + 2, 2, bigEndian);
  bool big = version == 43;
  if (version != 42 && !big) return false;
  uint64_t next;
  if (!big) {
    next = number(header + 4, 4, bigEndian);
  } else {
    // Offset size 8, then 0, then the first directory's offset.
    if (number(header + 4, 2, bigEndian) != 8 || number(header + 6, 2, bigEndian) != 0 ||
        !readAt(source, 8, header + 8, 8))
      return false;
    next = number(header + 8, 8, bigEndian);
  }
  int countSize = big ? 8 : 2, entrySize = big ? 20 : 12, offsetSize = big ? 8 : 4;
  static uint64_t seen[TIFF_DIRECTORIES_KEPT];
  int directories = 0;
  uint64_t widest = 0, heights = 0;
  while (next != 0 && heights <= maxSplashSide) {
    for (int i = 0; i < directories; i++)
      if (seen[i] == next) return false;
    // Every directory adds a line at least: the walk stops before this fills.
    seen[directories++] = next;
    unsigned char field[8];
    if (!readAt(source, next, field, (size_t)countSize)) return false;
    uint64_t entries = number(field, countSize, bigEndian);
    if (entries > 0xFFFF) return false;
    uint64_t w = 0, h = 0;
    for (uint64_t i = 0; i < entries; i++) {
      unsigned char entry[20];
      if (!readAt(source, next + (uint64_t)countSize + i * (uint64_t)entrySize, entry, (size_t)entrySize))
        return false;
      unsigned tag = (unsigned)number(entry, 2, bigEndian), type = (unsigned)number(entry + 2, 2, bigEndian);
      if (tag != 256 && tag != 257) continue;
      const unsigned char* value = entry + (big ? 12 : 8);
      uint64_t count = number(entry + 4, big ? 8 : 4, bigEndian);
      uint64_t v;
      // One value, which then lies in the entry itself.
      if (count != 1) return false;
      if (type == 3)
        v = number(value, 2, bigEndian);
      else if (type == 4)
        v = number(value, 4, bigEndian);
      else if (type == 16 && big)
        v = number(value, 8, bigEndian);
      else
        return false;
      (tag == 256 ? w : h) = v;
    }
    if (w == 0 || h == 0) return false;
    if (w > widest) widest = w;
    heights += h;
    if (!readAt(source, next + (uint64_t)countSize + entries * (uint64_t)entrySize, field, (size_t)offsetSize))
      return false;
    next = number(field, offsetSize, bigEndian);
  }
  *width = widest > UINT32_MAX ? UINT32_MAX : (uint32_t)widest;
  *height = heights > UINT32_MAX ? UINT32_MAX : (uint32_t)heights;
  return true;
}

// The file header ("BM"), then the info header, whose own size (at 14)
// tells its kind: 12 bytes holds 16-bit sizes, 16 or more 32-bit signed ones.
static bool bmpSize(const ImageSource* source, uint32_t* width, uint32_t* height) {
  unsigned char header[26];
  if (!readAt(source, 0, header, 18) || header[0] != 'B' || header[1] != 'M') return false;
  uint64_t infoSize = number(header + 14, 4, false);
  uint64_t w, h;
  if (infoSize == 12) {
    if (!readAt(source, 18, header + 18, 4)) return false;
    w = number(header + 18, 2, false);
    h = number(header + 20, 2, false);
  } else if (infoSize >= 16) {
    if (!readAt(source, 18, header + 18, 8)) return false;
    int32_t signedWidth = (int32_t)(uint32_t)number(header + 18, 4, false);
    int32_t signedHeight = (int32_t)(uint32_t)number(header + 22, 4, false);
    if (signedWidth <= 0) return false;
    w = (uint64_t)signedWidth;
    h = signedHeight < 0 ? (uint64_t)(-(int64_t)signedHeight) : (uint64_t)signedHeight;
  } else {
    return false;
  }
  if (w == 0 || h == 0) return false;
  *width = (uint32_t)w;
  *height = (uint32_t)h;
  return true;
}

static bool sourceSize(const ImageSource* source, uint32_t* width, uint32_t* height) {
  uint32_t w, h;
  bool ok = pngSize(source, &w, &h) || jpegSize(source, &w, &h) || gifSize(source, &w, &h) ||
            tiffSize(source, &w, &h) || bmpSize(source, &w, &h);
  if (ok) {
    *width = w;
    *height = h;
  }
  return ok;
}

bool imageHeaderSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height) {
  static const unsigned char none = 0;
  ImageSource source = {bytes != NULL ? bytes : &none, bytes != NULL ? length : 0, NULL};
  return sourceSize(&source, width, height);
}

bool imageFileSize(const char* path, uint32_t* width, uint32_t* height) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  ImageSource source = {NULL, 0, file};
  bool ok = sourceSize(&source, width, height);
  fclose(file);
  return ok;
}

void planDrawing(const SplashSizes* s, void (*place)(SplashPiece piece, int x, int y, void* context),
                 void* context) {
  int W = s->viewWidth;
  pthread_mutex_lock(&splashStateLock);
  int p = progressPercent;
  int frame = 0;
  // With maxFrames 10, currentFrame runs from 1 to 10 and then to 0, so the stripes start at x =
  // -9 up to 0 and then at -10, at or left of the view's edge.
  if (p == -1 && s->stripesWidth > 0) {
    currentFrame = currentFrame < maxFrames ? currentFrame + 1 : 0;
    frame = currentFrame - maxFrames;
  }
  pthread_mutex_unlock(&splashStateLock);

  if (s->imageWidth > 0 && s->imageHeight > 0)
    place(PIECE_IMAGE, (W - s->imageWidth) / 2, s->viewHeight - s->imageHeight - splashBuffer, context);

  if (p >= 0 && p <= 100) {
    // The product is widened first so that a wide view cannot overflow it; 50 percent of 340 gives
    // F = 170.
    int F = (int)((long long)p * W / 100);
    // A tile of width 1 or less would never advance; such a tile is left out.
    if (s->progressWidth > 1)
      for (int x = 0; x < F; x += s->progressWidth - 1) place(PIECE_PROGRESS, x, 0, context);
    if (s->trackWidth > 1)
      for (int x = F; x < W; x += s->trackWidth - 1) place(PIECE_TRACK, x, 0, context);
  } else if (p == -1 && s->stripesWidth > 0) {
    for (int x = frame; x < W; x += s->stripesWidth) place(PIECE_STRIPES, x, 0, context);
  }
}

void convertTile(const unsigned char* tile, int width, int height, unsigned char* dst, int dstStride) {
  // Width 5 makes 15 bytes of pixels and a stride of 16.
  int stride = (3 * width + 3) / 4 * 4;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const unsigned char* from = tile + y * stride + 3 * x;
      unsigned char* to = dst + y * dstStride + 3 * x;
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}
