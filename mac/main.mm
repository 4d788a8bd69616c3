// Entry of wrapper-mac: the Cocoa application around the start-up flow,
// which runs on its own thread while the main thread runs the event loop.
#include <pthread.h>
#include <string.h>

#include "extractor/runner.h"
#include "mac/appshell.h"
#include "mac/cocoa.h"

#ifndef __APPLE__
// GNUstep: the run thread first meets the main thread once.
static void* runThreadEntry(void* unused) {
  compatSettleWorkerThread();
  return run(unused);
}
#define RUN_THREAD_ENTRY runThreadEntry
#else
#define RUN_THREAD_ENTRY run
#endif

int main(int count, char** vector) {
  // Never drained: the event loop below runs until the process ends.
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  (void)pool;
  NSLog(@"------------OSX Wrapper Start-------------\n");
  for (int i = 0; i < count; i++) NSLog(@"main(%d)=%s\n", i, vector[i]);
  NSLog(@"Starting up runner\n");
  argc = count;
  argv = vector;
#ifndef __APPLE__
  compatBeforeApplication();
#endif
  [NSApplication sharedApplication];
#ifndef __APPLE__
  compatAfterApplication();
#endif
  NSLog(@"Created application\n");
  becomeMultithreaded();
  registerOSXEventListener();
  NSLog(@"Registered OS X Event Listener\n");
  pthread_t runThread;
  int started = pthread_create(&runThread, NULL, RUN_THREAD_ENTRY, NULL);
  if (started != 0) {
    // Without the run thread nothing would ever end the event loop.
    NSLog(@"[Wrapper] Unable to start the run thread: %s\n", strerror(started));
    return 1;
  }
  loadWrapperMenu();
  if ([NSApp respondsToSelector:@selector(run)])
    [NSApp performSelectorOnMainThread:@selector(run) withObject:nil waitUntilDone:YES];
  return returnCode;
}
