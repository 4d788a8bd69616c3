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

// A word of the command line for the system log, which reads a "%s" in the
// system's legacy encoding: its characters as UTF-8, or, when it is not
// UTF-8, each byte as its Latin-1 character.
static NSString* wordText(const char* word) {
  NSString* text = [[[NSString alloc] initWithBytes:word length:strlen(word) encoding:NSUTF8StringEncoding]
      autorelease];
  if (text == nil)
    text = [[[NSString alloc] initWithBytes:word length:strlen(word) encoding:NSISOLatin1StringEncoding]
        autorelease];
  return text;
}

// The stack of the main thread on macOS.
static const size_t RUN_THREAD_STACK_SIZE = 8 << 20;

int main(int count, char** vector) {
  // Never drained: the event loop below runs until the process ends.
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  (void)pool;
  NSLog(@"------------OSX Wrapper Start-------------\n");
  for (int i = 0; i < count; i++) NSLog(@"main(%d)=%@\n", i, wordText(vector[i]));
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
  // Java's main may run on the run thread: give it the main thread's stack.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int started = pthread_attr_setstacksize(&attributes, RUN_THREAD_STACK_SIZE);
  pthread_t runThread;
  if (started == 0) started = pthread_create(&runThread, &attributes, RUN_THREAD_ENTRY, NULL);
  pthread_attr_destroy(&attributes);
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
