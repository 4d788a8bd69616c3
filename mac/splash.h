// The Cocoa splash window: the desktop-layer calls of desktop/desktop.h for
// the macOS programs. Every call hands its window work to the main thread
// and waits for it; the redraw thread only asks the main thread to mark
// the view. So the window, the view and the state that drawRect: reads are
// touched on the main thread alone (the logic's lock guards the state
// besides). Objective-C++ only.
#pragma once

#include "desktop/desktop.h"
#include "mac/cocoa.h"
#include "mac/splashlogic.h"

@interface SplashView : NSView
- (id)initWithFrame:(NSRect)frame;
- (void)drawRect:(NSRect)rect;
// setNeedsDisplay: YES, for a perform from another thread.
- (void)markForRedisplay;
@end

@interface Redrawer : NSObject
// A redraw thread's body: marks view for redisplay every 0.03 s until cancelled.
- (void)runThread:(id)view;
@end

// A demonstration of the bar; nothing runs it.
@interface AppRunner : NSObject
- (void)runThread:(id)unused;
@end

extern NSWindow* win;
extern SplashView* splashView;
extern NSImage* splashImage;
extern NSImage* progressImage;
extern NSImage* progressIndefiniteImage;
extern NSImage* trackImage;
extern Redrawer* redrawer;
extern NSThread* redrawThread;

// A new image (owned by the caller) from a built-in bar tile.
NSImage* loadImageFromByteArray(const unsigned char* bytes, int width, int height);
