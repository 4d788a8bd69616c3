#include "mac/splash.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "desktop/bartiles.h"
#include "desktop/splashlimit.h"

NSWindow* win = nil;
SplashView* splashView = nil;
NSImage* splashImage = nil;
NSImage* progressImage = nil;
NSImage* progressIndefiniteImage = nil;
NSImage* trackImage = nil;
Redrawer* redrawer = nil;
NSThread* redrawThread = nil;

// Width of an image in points, truncated; 0 without one (a struct answered
// by nil is not zero on every runtime).
static int widthOf(NSImage* image) { return image ? (int)[image size].width : 0; }
static int heightOf(NSImage* image) { return image ? (int)[image size].height : 0; }

@implementation SplashView
- (id)initWithFrame:(NSRect)frame {
  return [super initWithFrame:frame];
}

static void placePiece(SplashPiece piece, int x, int y, void*) {
  NSImage* image = nil;
  switch (piece) {
    case PIECE_IMAGE: image = splashImage; break;
    case PIECE_PROGRESS: image = progressImage; break;
    case PIECE_TRACK: image = trackImage; break;
    case PIECE_STRIPES: image = progressIndefiniteImage; break;
  }
  [image drawAtPoint:NSMakePoint(x, y) fromRect:NSZeroRect operation:NSCompositingOperationSourceOver fraction:1.0];
}

- (void)drawRect:(NSRect)rect {
  [[NSColor whiteColor] set];
  NSRectFill(rect);
  // The layout is the whole view's; AppKit may ask for a part of it only.
  NSRect bounds = [self bounds];
  SplashSizes sizes;
  sizes.viewWidth = (int)bounds.size.width;
  sizes.viewHeight = (int)bounds.size.height;
  sizes.imageWidth = widthOf(splashImage);
  sizes.imageHeight = heightOf(splashImage);
  sizes.trackWidth = widthOf(trackImage);
  sizes.progressWidth = widthOf(progressImage);
  sizes.stripesWidth = widthOf(progressIndefiniteImage);
  planDrawing(&sizes, placePiece, NULL);
}

- (void)markForRedisplay {
  [self setNeedsDisplay:YES];
}
@end

@implementation Redrawer
- (void)runThread:(id)view {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  NSLog(@"Redrawer running!\n");
  while (![[NSThread currentThread] isCancelled]) {
    // A pool of each pass's own: the thread may run as long as the process.
    NSAutoreleasePool* pass = [[NSAutoreleasePool alloc] init];
    [NSThread sleepForTimeInterval:0.03];
    // AppKit's views belong to the main thread: the mark is made there.
    [view performSelectorOnMainThread:@selector(markForRedisplay) withObject:nil waitUntilDone:NO];
    [pass drain];
  }
  [pool drain];
}
@end

@implementation AppRunner
- (void)runThread:(id)unused {
  (void)unused;
  NSLog(@"AppRunner running!\n");
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  setProgress(-100);
  [NSThread sleepForTimeInterval:1];
  setProgress(-1);
  [NSThread sleepForTimeInterval:1];
  for (int i = 0; i <= 100; i++) {
    setProgress(i);
    [NSThread sleepForTimeInterval:0.03];
  }
  setProgress(-1);
  [NSThread sleepForTimeInterval:1];
  setProgress(-100);
  [NSThread sleepForTimeInterval:1];
  hideSplash();
  [NSThread sleepForTimeInterval:1];
  [pool drain];
}
@end

NSImage* loadImageFromByteArray(const unsigned char* bytes, int width, int height) {
  int stride = (3 * width + 3) / 4 * 4;
  NSBitmapImageRep* rep = [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:NULL
                                                                  pixelsWide:width
                                                                  pixelsHigh:height
                                                               bitsPerSample:8
                                                             samplesPerPixel:3
                                                                    hasAlpha:NO
                                                                    isPlanar:NO
                                                              colorSpaceName:NSCalibratedRGBColorSpace
                                                                 bytesPerRow:stride
                                                                bitsPerPixel:24];
  convertTile(bytes, width, height, [rep bitmapData], (int)[rep bytesPerRow]);
  NSImage* image = [[NSImage alloc] initWithSize:NSMakeSize(width, height)];
  [image addRepresentation:rep];
  [rep release];
  return image;
}

// ---- the platform calls of the logic (main thread) -----------------------

static bool windowFrame(double* x, double* y, double* width, double* height) {
  if (!win) {
    *x = *y = *width = *height = 0;
    return false;
  }
  NSRect frame = [win frame];
  *x = frame.origin.x;
  *y = frame.origin.y;
  *width = frame.size.width;
  *height = frame.size.height;
  return true;
}

static void setWindowFrame(double x, double y, double width, double height) {
#ifdef __APPLE__
  BOOL animate = YES;
#else
  // GNUstep's animated resize ends about 100 ms after the call returns.
  BOOL animate = NO;
#endif
  [win setFrame:NSMakeRect(x, y, width, height) display:YES animate:animate];
}

static void startRedrawThread() {
  if (!redrawer) redrawer = [[Redrawer alloc] init];
  redrawThread = [[NSThread alloc] initWithTarget:redrawer selector:@selector(runThread:) object:splashView];
  [redrawThread start];
}

static void cancelRedrawThread() {
  if (!redrawThread) return;
  [redrawThread cancel];
  [redrawThread release];
  redrawThread = nil;
}

static void markForRedisplay() { [splashView setNeedsDisplay:YES]; }

// ---- the desktop-layer calls -----------------------------------------------

// Runs each call's window work on the main thread, the caller waiting.
@interface SplashWork : NSObject
@end

@implementation SplashWork
- (void)initSplash:(id)unused {
  (void)unused;
  splashPlatform.getFrame = windowFrame;
  splashPlatform.setFrame = setWindowFrame;
  splashPlatform.startRedrawThread = startRedrawThread;
  splashPlatform.cancelRedrawThread = cancelRedrawThread;
  splashPlatform.markForRedisplay = markForRedisplay;
  printf("[Splash] Initing splash...\n");
  fflush(stdout);
  NSRect rect = NSMakeRect(0, 0, image_width, image_height);
  win = [[NSWindow alloc] initWithContentRect:rect
                                    styleMask:NSWindowStyleMaskBorderless
                                      backing:NSBackingStoreBuffered
                                        defer:YES];
  // Kept until cleanup forgets it.
  [win setReleasedWhenClosed:NO];
  [win setBackgroundColor:[NSColor whiteColor]];
  [win setHasShadow:YES];
  printf("[Splash] Loading images...\n");
  fflush(stdout);
  progressImage = loadImageFromByteArray(progress_lightblue, progress_w, progress_h);
  progressIndefiniteImage = loadImageFromByteArray(progress_lighblue_indefinite, progress_indefinite_w,
                                                   progress_indefinite_h);
  trackImage = loadImageFromByteArray(track, track_w, track_h);
  splashView = [[SplashView alloc] initWithFrame:rect];
  [win setContentView:splashView];
  pthread_mutex_lock(&splashStateLock);
  maxFrames = 10;
  barTileHeight = [progressIndefiniteImage size].height;
  pthread_mutex_unlock(&splashStateLock);
}

// The line of an image that is not shown, the window then shown without one.
static void withoutImage(const char* why) {
  printf("[Splash] %s; showing the window without an image\n", why);
  fflush(stdout);
}

static void tooLarge(double width, double height) {
  printSplashTooLarge((unsigned long)width, (unsigned long)height);
  fflush(stdout);
}

// The splash image at path (nil: none), its size through width and height
// (0 x 0 without an image). Its pixel size is read from its headers before
// anything decodes it: an image over the limit is refused, and so is a file
// whose size cannot be read that way (the image code takes many formats,
// and decodes each in full before it gives a size). Once decoded, its size
// in points is held to the limit as well. An exception from the image code
// (such as a failed allocation) also leaves the window without an image.
static NSImage* loadSplashImage(NSString* path, double* width, double* height) {
  *width = *height = 0;
  if (!path) return nil;
  const char* file = [path fileSystemRepresentation];
  uint32_t headerWidth, headerHeight;
  if (!imageFileSize(file, &headerWidth, &headerHeight)) {
    // A file that is not there gives no image, as the image code would.
    if (access(file, F_OK) == 0)
      withoutImage("The size of the splash image cannot be read from its header");
    return nil;
  }
  if (splashTooLarge(headerWidth, headerHeight)) {
    tooLarge(headerWidth, headerHeight);
    return nil;
  }
  NSImage* image = nil;
  NSSize size = NSZeroSize;
  // The exception object is not touched: GNUstep's @catch hands over an
  // unusable one.
  @try {
    image = [[NSImage alloc] initWithContentsOfFile:path];
    if (image) size = [image size];
  } @catch (id exception) {
    (void)exception;
    withoutImage("The image code failed on the splash image");
    return nil;
  }
  if (image && splashTooLarge(size.width, size.height)) {
    tooLarge(size.width, size.height);
    [image release];
    return nil;
  }
  if (image) {
    *width = size.width;
    *height = size.height;
  }
  return image;
}

- (void)configure:(NSString*)path {
  [splashImage release];
  double width, height;
  splashImage = loadSplashImage(path, &width, &height);
  fitImage(width, height);
  NSLog(@"Image Size: %.0f : %.0f", width, height);
}

- (void)show:(id)unused {
  (void)unused;
  [win setLevel:CGWindowLevelForKey(kCGFloatingWindowLevelKey)];
  [win center];
  [win makeKeyAndOrderFront:NSApp];
#ifndef __APPLE__
  compatAfterOrderFront(win);
#endif
}

- (void)hide:(id)unused {
  (void)unused;
  [win orderOut:nil];
}

- (void)changeProgress:(NSNumber*)value {
  changeProgress([value intValue]);
}

- (void)hideProgress:(id)unused {
  (void)unused;
  removeProgress();
}

- (void)cleanup:(id)unused {
  (void)unused;
  stopRedrawing();
  if (win) {
    [win close];
    [win release];
    win = nil;
  }
}
@end

static SplashWork* work = nil;

static void onMainThread(SEL selector, id argument) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  if (!work) work = [[SplashWork alloc] init];
  [work performSelectorOnMainThread:selector withObject:argument waitUntilDone:YES];
  [pool drain];
}

void init() { onMainThread(@selector(initSplash:), nil); }

void configureSplash(char* path) {
  printf("[Splash] configureSplash with URL %s\n", path);
  fflush(stdout);
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  // The file system's own representation of names (UTF-8 on a Mac).
  NSString* file = [[NSFileManager defaultManager] stringWithFileSystemRepresentation:path length:strlen(path)];
  if (!file) withoutImage("The splash image path is not in the file system's encoding");
  onMainThread(@selector(configure:), file);
  [pool drain];
}

void showSplash() { onMainThread(@selector(show:), nil); }

void hideSplash() { onMainThread(@selector(hide:), nil); }

void setProgress(int value) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  onMainThread(@selector(changeProgress:), [NSNumber numberWithInt:value]);
  [pool drain];
}

void hideProgress() { onMainThread(@selector(hideProgress:), nil); }

void cleanup() { onMainThread(@selector(cleanup:), nil); }
