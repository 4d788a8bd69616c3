#include "mac/compat/gnustepfixes.h"

#include "mac/compat/appleevents.h"

#include <errno.h>
#include <objc/runtime.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

// The programs end with exit() on a worker thread while the main thread
// runs the event loop. GNUstep's exit-time clean-up then frees what the
// event loop is still using (seen as a double free now and then), so the
// main thread is parked before that clean-up starts.
static pthread_t mainThread;
static sem_t mainParked;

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
- (void)compatPark:(id)unused {
  (void)unused;
  sem_post(&mainParked);
  for (;;) pause();
}
@end

static CompatAppDelegate* appDelegate = nil;

static void parkMainThreadAtExit() {
  if (pthread_equal(pthread_self(), mainThread) || !appDelegate) return;
  [appDelegate performSelectorOnMainThread:@selector(compatPark:) withObject:nil waitUntilDone:NO];
  // A main thread that is busy elsewhere gets two seconds to come by.
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 2;
  while (sem_timedwait(&mainParked, &until) != 0 && errno == EINTR) {
  }
}

static void logAndAbort(NSException* exception) {
  NSLog(@"Uncaught exception %@: %@", [exception name], [exception reason]);
  abort();
}

// A Mac shows the main menu in the menu bar; GNUstep would show it as a
// window of its own. The main menu is therefore never displayed; other
// menus are.
static IMP originalMenuDisplay = NULL;

static void displayUnlessMain(id menu, SEL selector) {
  if (menu == [NSApp mainMenu]) return;
  ((void (*)(id, SEL))(void (*)(void))originalMenuDisplay)(menu, selector);
}

// GNUstep's NSTask catches SIGCHLD from the moment its class is set up (the
// workspace sets it up to run make_services), and its handler then has the
// run loop of whichever thread comes by next reap every child of the
// process with waitpid(-1). That would take the exit status of the
// programs the run thread starts and waits for (the LZMA tool, chmod, cp)
// and of those the JVM starts. So the class is set up here, before any
// thread or child exists, and the default action is put back at once: the
// class is never set up again, and nothing installs the handler after
// that. An NSTask still learns of its own end, by polling its own pid.
static void keepChildrenFromTasks() {
  [NSTask class];
  signal(SIGCHLD, SIG_DFL);
}

void compatBeforeApplication() {
  keepChildrenFromTasks();
  if (!originalMenuDisplay) {
    Method method = class_getInstanceMethod([NSMenu class], @selector(display));
    originalMenuDisplay = method_setImplementation(method, (IMP)(void (*)(void))displayUnlessMain);
  }
  NSDictionary* defaults = [NSDictionary
      dictionaryWithObjectsAndKeys:@"YES", @"GSSuppressAppIcon", @"NO", @"GSBackHandlesWindowDecorations",
                                   nil];
  [[NSUserDefaults standardUserDefaults] registerDefaults:defaults];
}

void compatAfterApplication() {
  if (!appDelegate) appDelegate = [[CompatAppDelegate alloc] init];
  [NSApp setDelegate:(id)appDelegate];
  NSSetUncaughtExceptionHandler(logAndAbort);
  compatInstallApplicationEventHandlers();
  // Registered after GNUstep's own handlers, so it runs before them.
  mainThread = pthread_self();
  sem_init(&mainParked, 0, 0);
  atexit(parkMainThreadAtExit);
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
