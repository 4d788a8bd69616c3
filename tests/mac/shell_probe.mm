// wrapper-mac's entry (mac/main.mm) with a run of its own in place of the
// start-up flow, for the shell's tests. MAC_PROBE picks what the run
// thread does before it exits with 0:
//   url            wait until the main thread has handled what was queued
//                  before the run thread started (the open-URL events of
//                  the feed), then print the requested URL as hex bytes
//   menu-wrapper   install a menu of our own making on the main thread,
//                  then run the wrapper's menu steps on it; print the titles
//   menu-launcher  the same with the launcher's loadOSXUINib
//   menu-state     print how many items the main menu has ("none" without one)
//                  and the application menu's items, as main made it
//   menu-launcher-made  the launcher's loadOSXUINib with no main menu yet;
//                  print the same
//   menu-quit      choose the application menu's "Quit" item (the menu as
//                  main made it); the process should end there and then
//   child-status   have the main thread set GNUstep's workspace up (which
//                  runs make_services through NSTask) and run an NSTask of
//                  its own (sh, exit 5); then start a child (sh, exit 7),
//                  let it end, run the main thread's event loop for a while
//                  and only then wait for the child; print the task's
//                  status and what the wait gave
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <objc/runtime.h>

#include "extractor/runner.h"
#include "mac/appshell.h"
#include "mac/cocoa.h"

int argc = 0;
char** argv = NULL;
int returnCode = 0;

@interface ProbeMain : NSObject
@end

@implementation ProbeMain
- (void)nothing {
}
- (void)installMenu {
  NSMenu* main = [[NSMenu alloc] initWithTitle:@"Main"];
  NSMenu* app = [[NSMenu alloc] initWithTitle:@"App"];
  [app addItemWithTitle:@"About %@" action:NULL keyEquivalent:@""];
  [app addItem:[NSMenuItem separatorItem]];
  [app addItemWithTitle:@"Hide %@ now, 100%% sure" action:NULL keyEquivalent:@""];
  [app addItemWithTitle:@"Preferences" action:NULL keyEquivalent:@""];
  [app addItemWithTitle:@"Odd %d %s title" action:NULL keyEquivalent:@""];
  NSMenuItem* top = [[NSMenuItem alloc] initWithTitle:@"App" action:NULL keyEquivalent:@""];
  [top setSubmenu:app];
  [main addItem:top];
  [NSApp setMainMenu:main];
  [top release];
  [app release];
  [main release];
}
- (void)wrapperMenu {
  [self installMenu];
  loadWrapperMenu();
}
- (void)launcherMenu {
  [self installMenu];
  loadOSXUINib("unused");
}
- (void)printTitles {
  NSMenu* menu = [[[NSApp mainMenu] itemAtIndex:0] submenu];
  for (NSInteger i = 0; i < [menu numberOfItems]; i++) {
    NSMenuItem* item = [menu itemAtIndex:i];
    printf("TITLE=%s\n", [item isSeparatorItem] ? "<separator>" : [[item title] UTF8String]);
  }
}
- (void)printMenuState {
  NSMenu* menu = [NSApp mainMenu];
  if (!menu) {
    printf("MENU=none\n");
    return;
  }
  printf("MENU=%ld\n", (long)[menu numberOfItems]);
  NSMenu* app = [[menu itemAtIndex:0] submenu];
  for (NSInteger i = 0; i < [app numberOfItems]; i++) {
    NSMenuItem* item = [app itemAtIndex:i];
    if ([item isSeparatorItem]) {
      printf("ITEM=<separator>\n");
      continue;
    }
    NSUInteger mask = [item keyEquivalentModifierMask];
    printf("ITEM=%s|%s|%s|%s%s|%s\n", [[item title] UTF8String], [NSStringFromSelector([item action]) UTF8String],
           [[item keyEquivalent] UTF8String], (mask & NSEventModifierFlagCommand) ? "cmd" : "",
           (mask & NSEventModifierFlagOption) ? "+alt" : "", [item target] == NSApp ? "NSApp" : "other");
  }
}
- (void)launcherMenuMade {
  [NSApp setMainMenu:nil];
  loadOSXUINib("unused");
}
- (void)runTasks {
  [NSWorkspace sharedWorkspace];
  NSTask* task = [NSTask launchedTaskWithLaunchPath:@"/bin/sh"
                                          arguments:[NSArray arrayWithObjects:@"-c", @"exit 5", nil]];
  [task waitUntilExit];
  printf("TASK=%d\n", [task terminationStatus]);
}
- (void)runEventLoop {
  [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:0.3]];
}
- (void)chooseQuit {
  NSMenu* app = [[[NSApp mainMenu] itemAtIndex:0] submenu];
  for (NSInteger i = 0; i < [app numberOfItems]; i++)
    if (sel_isEqual([[app itemAtIndex:i] action], @selector(terminate:))) {
      printf("CHOSEN=%s\n", [[[app itemAtIndex:i] title] UTF8String]);
      fflush(stdout);
      [app performActionForItemAtIndex:i];
    }
}
@end

static void onMain(ProbeMain* probe, SEL selector) {
  [probe performSelectorOnMainThread:selector withObject:nil waitUntilDone:YES];
}

// A child that has ended before the run thread waits for it keeps its exit
// status until then, whatever the main thread's event loop did meanwhile.
static void childStatus(ProbeMain* probe) {
  onMain(probe, @selector(runTasks));
  char* args[] = {(char*)"sh", (char*)"-c", (char*)"exit 7", NULL};
  pid_t pid;
  int failed = posix_spawn(&pid, "/bin/sh", NULL, NULL, args, environ);
  if (failed) {
    printf("CHILD=not started (%s)\n", strerror(failed));
    return;
  }
  // Until it has ended (left unreaped) or someone else has reaped it.
  for (int i = 0; i < 1000; i++) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
    usleep(10000);
  }
  onMain(probe, @selector(runEventLoop));
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done != pid)
    printf("CHILD=lost (%s)\n", strerror(errno));
  else if (WIFEXITED(status))
    printf("CHILD=exit %d\n", WEXITSTATUS(status));
  else
    printf("CHILD=status %d\n", status);
}

void* run(void*) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ProbeMain* probe = [[ProbeMain alloc] init];
  const char* mode = getenv("MAC_PROBE");
  if (!mode) mode = "";
  // Everything the main thread queued before this point runs first.
  onMain(probe, @selector(nothing));
  if (strcmp(mode, "url") == 0) {
    char* p = getRequestedURL();
    if (!p) {
      printf("URL=NULL\n");
    } else {
      printf("URL=");
      for (const unsigned char* c = (const unsigned char*)p; *c; c++) printf("%02x", *c);
      printf("\n");
    }
  } else if (strcmp(mode, "menu-wrapper") == 0) {
    onMain(probe, @selector(wrapperMenu));
    onMain(probe, @selector(printTitles));
  } else if (strcmp(mode, "menu-launcher") == 0) {
    onMain(probe, @selector(launcherMenu));
    onMain(probe, @selector(printTitles));
  } else if (strcmp(mode, "menu-state") == 0) {
    onMain(probe, @selector(printMenuState));
  } else if (strcmp(mode, "menu-launcher-made") == 0) {
    onMain(probe, @selector(launcherMenuMade));
    onMain(probe, @selector(printMenuState));
  } else if (strcmp(mode, "child-status") == 0) {
    childStatus(probe);
  } else if (strcmp(mode, "menu-quit") == 0) {
    // The main thread ends the process inside the item's action; a run
    // thread still here later tells that it did not.
    [probe performSelectorOnMainThread:@selector(chooseQuit) withObject:nil waitUntilDone:NO];
    sleep(20);
    printf("STILL RUNNING\n");
    fflush(stdout);
    exit(3);
  }
  fflush(stdout);
  [pool drain];
  exit(0);
}
