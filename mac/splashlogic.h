// The Cocoa-free part of the macOS splash window: the bar state and its
// transitions, the window's sizes about its centre, and where each drawing
// puts the image and the bar tiles. The Cocoa adapter (mac/splash.mm)
// supplies the window calls; the tests supply a fake.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "desktop/splashlimit.h"

// The window calls the logic makes.
struct SplashPlatform {
  // The window's frame; false, with all four zero, when there is no window.
  bool (*getFrame)(double* x, double* y, double* width, double* height);
  void (*setFrame)(double x, double y, double width, double height);
  // Starts a new redraw thread (the running one has been cancelled).
  void (*startRedrawThread)();
  // Cancels the running redraw thread, if any, and forgets it.
  void (*cancelRedrawThread)();
  // Marks the whole view as needing display.
  void (*markForRedisplay)();
};
extern SplashPlatform splashPlatform;

// Margin around the image, in points.
enum { splashBuffer = 20 };

// ---- state (file-level; written through the functions below) ------------
extern int progressPercent;  // the bar state, -100 at start
extern int image_width;      // the splash image's size in points, 300 x 300
extern int image_height;     // until an image is configured
extern int currentFrame;     // stripe position, advanced by each drawing
extern int maxFrames;        // stripe positions less one; 10 after init
// Height of the stripes tile (0 until the tiles exist).
extern double barTileHeight;
// Guards the state above between the functions and the drawing. Never
// held across a call into the platform.
extern pthread_mutex_t splashStateLock;

// Below -100 becomes 0, above 100 becomes 100, anything else stays.
int clampProgress(int value);
// Resizes the window about its centre (prints the resize line).
void setFrameSize(int width, int height);
// The sizes with and without the bar.
int splashWidth();
int splashHeightWithoutBar();
int splashHeightWithBar();
void setFrameSizeWithBar();
void setFrameSizeWithoutBar();
// The body of setProgress: clamp, and unless unchanged resize, start or
// cancel the redraw thread, store and mark for redisplay.
void changeProgress(int value);
// The body of hideProgress: back to -100 with the size without bar; a
// running redraw thread is left running.
void removeProgress();
// After configureSplash has loaded an image of the given size in points
// (0 x 0 without one): stores the truncated size and fits the window
// without bar, whatever the bar state.
void fitImage(double width, double height);
// cleanup's part: the running redraw thread is cancelled and forgotten.
void stopRedrawing();

// ---- the splash image's size ---------------------------------------------

// The width and height that a PNG file's header gives: the 8-byte
// signature followed by the IHDR chunk. False, with both left alone, when
// the bytes do not begin that way (shorter than 24 bytes, another format).
bool pngHeaderSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height);

// The pixel size of an image as its headers give it, read before anything
// decodes it, so that a header over the limit costs no memory: PNG (IHDR),
// JPEG (the frame header, SOFn, that opens the first frame), GIF (the
// logical screen, widened to every image descriptor's extent), TIFF and
// BigTIFF (ImageWidth and ImageLength of each directory; the image code
// decodes every directory, so they count as stacked: the widest width by
// the heights together, walked until those pass maxSplashSide) and BMP
// (its info header; a negative height is a top-down image). False, with
// both left alone, for any other format, and for one of these whose size
// the bytes do not give (cut short, a width or height of 0, a JPEG scan
// before its frame header or bytes between its segments, a loop of TIFF
// directories).
bool imageHeaderSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height);
// The same read from the file at path; false also when it cannot be read.
bool imageFileSize(const char* path, uint32_t* width, uint32_t* height);

// ---- drawing -------------------------------------------------------------

enum SplashPiece { PIECE_IMAGE, PIECE_PROGRESS, PIECE_TRACK, PIECE_STRIPES };

// What one drawing needs to know; a width of 0 means that image is missing.
struct SplashSizes {
  int viewWidth, viewHeight;
  int imageWidth, imageHeight;
  int progressWidth, trackWidth, stripesWidth;
};

// One drawing of the view, after its white fill: calls place for the image
// and then each bar tile, in drawing order, with its lower-left corner (y
// grows upward). Advances currentFrame when the stripes are drawn.
void planDrawing(const SplashSizes* sizes, void (*place)(SplashPiece piece, int x, int y, void* context),
                 void* context);

// Copies a built-in tile (3-byte blue, green, red pixels, rows padded to a
// multiple of 4) into red, green, blue rows of dstStride bytes.
void convertTile(const unsigned char* tile, int width, int height, unsigned char* dst, int dstStride);
