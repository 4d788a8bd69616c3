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
  if (v == old) return;
  if (old == -100)
    setFrameSizeWithBar();
  else if (v == -100)
    setFrameSizeWithoutBar();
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

bool pngFileSize(const char* path, uint32_t* width, uint32_t* height) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  unsigned char header[24];
  size_t got = fread(header, 1, sizeof header, file);
  fclose(file);
  return pngHeaderSize(header, got, width, height);
}

bool splashTooLarge(double width, double height) { return width > maxSplashSide || height > maxSplashSide; }

void planDrawing(const SplashSizes* s, void (*place)(SplashPiece piece, int x, int y, void* context),
                 void* context) {
  int W = s->viewWidth;
  pthread_mutex_lock(&splashStateLock);
  int p = progressPercent;
  int frame = 0;
  if (p == -1 && s->stripesWidth > 0) {
    currentFrame = currentFrame < maxFrames ? currentFrame + 1 : 0;
    frame = currentFrame - maxFrames;
  }
  pthread_mutex_unlock(&splashStateLock);

  if (s->imageWidth > 0 && s->imageHeight > 0)
    place(PIECE_IMAGE, (W - s->imageWidth) / 2, s->viewHeight - s->imageHeight - splashBuffer, context);

  if (p >= 0 && p <= 100) {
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
