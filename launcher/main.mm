// launcher-mac's entry: the Cocoa side of the start. Everything before the
// application object lies in prepareLaunch (launcher.cpp); the launch thread
// ends the process while the main thread runs the event loop.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/log.h"
#include "launcher/launcher.h"
#include "mac/appshell.h"  // loadOSXUINib, becomeMultithreaded
#include "mac/cocoa.h"

#ifndef __APPLE__
// GNUstep: the launch thread first meets the main thread once, in its event
// loop. An exit() on this thread while the main thread is still starting
// the application (a class-less command line ends at once) can stall in
// GNUstep's exit handlers and abort the process instead of ending it.
static void* launchThreadEntry(void* unused) {
  compatSettleWorkerThread();
  return run(unused);
}
#define LAUNCH_THREAD_ENTRY launchThreadEntry
#else
#define LAUNCH_THREAD_ENTRY run
#endif

int main(int argc, char** argv) {
  prepareLaunch(argc, argv);

  logMessage("[Launcher] About to create NSApplication");
  // Only for what the application's creation autoreleases.
  NSAutoreleasePool* startPool = [[NSAutoreleasePool alloc] init];
#ifndef __APPLE__
  compatBeforeApplication();
#endif
  NSApplication* application = [NSApplication sharedApplication];
#ifndef __APPLE__
  // Among others the delegate that takes the words of the command line as
  // opened documents: without it GNUstep would try to open the main class
  // and the arguments as files and show an alert for each.
  compatAfterApplication();
#endif
  [startPool drain];
  becomeMultithreaded();
  logMessage("[Launcher] Created NSApplication");

  // main runs on the launch thread: give it the stack java would give it.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int started = pthread_attr_setstacksize(&attributes, launchThreadStackSize((size_t)sysconf(_SC_PAGESIZE)));
  pthread_t launchThread;
  if (started == 0) started = pthread_create(&launchThread, &attributes, LAUNCH_THREAD_ENTRY, NULL);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    // Without the launch thread nothing would ever end the event loop.
    logMessage("[Launcher] Unable to start the launch thread: %s. Exiting...\n", strerror(started));
    exit(1);
  }
  pthread_detach(launchThread);

  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  logMessage("[Launcher] About to cload OSX UI NIB");
  loadOSXUINib(NULL);
  [application activateIgnoringOtherApps:YES];
  [application run];

  // Only when the event loop is stopped: the launch thread ends the process.
  [pool drain];
  for (;;) {
    pause();
  }
}
