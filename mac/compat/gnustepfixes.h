// Work-arounds for GNUstep's behaviour where it differs from macOS in ways
// the programs notice.
#pragma once

#import <AppKit/AppKit.h>

// Before sharedApplication and any other thread: keeps GNUstep's NSTask from
// reaping the children of the process (their exit status stays with the
// thread that waits for them); suppresses the icon window and the menu
// window that GNUstep shows by itself (and its "Failed to determine
// offsets" lines), and keeps the main menu out of a window of its own (a
// Mac shows it in the menu bar).
void compatBeforeApplication();
// After sharedApplication: a delegate that takes command-line words as
// opened documents (instead of a modal alert), and an uncaught exception
// logged and the process aborted (instead of a modal panel that hangs), and
// an exit() on a worker thread that first parks the main thread, so that
// GNUstep's exit-time clean-up never races the event loop; and the
// application's own Apple-event handlers installed as AppKit does.
void compatAfterApplication();
// First thing on a worker thread that opens connections: one round trip to
// the main thread, which avoids a deadlock with finishLaunching.
void compatSettleWorkerThread();
// After a window is ordered front: draw it at once, since a window shown
// again after orderOut: can stay black.
void compatAfterOrderFront(NSWindow* window);
