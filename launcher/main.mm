// launcher-mac's entry: the Cocoa side of the start. Everything before the
// application object lies in prepareLaunch (launcher.cpp); the launch thread
// ends the process while the main thread runs the event loop.
#import <AppKit/AppKit.h>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/utils.h"
#include "launcher/launcher.h"
#include "mac/appshell.h"  // loadOSXUINib

// The words of a java command line are not documents: without a delegate
// that takes them, the application would try to open the main class and the
// arguments as files and show an alert for each.
@interface LauncherDelegate : NSObject
@end

@implementation LauncherDelegate
- (BOOL)application:(NSApplication*)application openFile:(NSString*)filename {
  (void)application;
  (void)filename;
  return YES;
}
@end

int main(int argc, char** argv) {
  prepareLaunch(argc, argv);

  logMessage("[Launcher] About to create NSApplication");
  NSApplication* application = [NSApplication sharedApplication];
  logMessage("[Launcher] Created NSApplication");
  [application setDelegate:(id)[[LauncherDelegate alloc] init]];

  pthread_t launchThread;
  if (pthread_create(&launchThread, NULL, run, NULL) != 0) {
    logMessage("[Launcher] Unable to start the launch thread. Exiting...\n");
    exit(1);
  }
  pthread_detach(launchThread);

  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  logMessage("[Launcher] About to cload OSX UI NIB");
  loadOSXUINib(NULL);
  [application activateIgnoringOtherApps:YES];
  [application run];

  // The launch thread ends the process.
  [pool drain];
  for (;;) {
    pause();
  }
}
