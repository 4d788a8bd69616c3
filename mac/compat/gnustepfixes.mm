#include "mac/compat/gnustepfixes.h"

#include <stdlib.h>

@interface CompatAppDelegate : NSObject
@end

@implementation CompatAppDelegate
- (BOOL)application:(NSApplication*)application openFile:(NSString*)file {
  (void)application;
  (void)file;
  return YES;
}
- (void)compatRoundTrip {
}
@end

static CompatAppDelegate* appDelegate = nil;

static void logAndAbort(NSException* exception) {
  NSLog(@"Uncaught exception %@: %@", [exception name], [exception reason]);
  abort();
}

void compatBeforeApplication() {
  NSDictionary* defaults = [NSDictionary
      dictionaryWithObjectsAndKeys:@"YES", @"GSSuppressAppIcon", @"NO", @"GSBackHandlesWindowDecorations", nil];
  [[NSUserDefaults standardUserDefaults] registerDefaults:defaults];
}

void compatAfterApplication() {
  if (!appDelegate) appDelegate = [[CompatAppDelegate alloc] init];
  [NSApp setDelegate:(id)appDelegate];
  NSSetUncaughtExceptionHandler(logAndAbort);
}

void compatSettleWorkerThread() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  if (!appDelegate) appDelegate = [[CompatAppDelegate alloc] init];
  [appDelegate performSelectorOnMainThread:@selector(compatRoundTrip) withObject:nil waitUntilDone:YES];
  [pool drain];
}

void compatAfterOrderFront(NSWindow* window) {
  [window display];
}
