// Open-URL Apple events, which GNUstep declares but never dispatches. The
// manager keeps the registered handlers; a feed delivers events to them on
// the main thread, each as its own pass of the event loop, once the loop
// runs. The feed is a file named by WRAPPER_URL_EVENT_FEED: one event per
// line, the line (UTF-8) its URL, an empty line an event without a URL.
// As AppKit does, the application installs a get-URL handler of its own
// while it finishes launching, which replaces one registered before.
#pragma once

#import <Foundation/Foundation.h>

#include <stdint.h>

typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
typedef uint32_t AEKeyword;

enum : uint32_t {
  kInternetEventClass = 0x4755524C,  // 'GURL'
  kAEGetURL = 0x4755524C,            // 'GURL'
  keyDirectObject = 0x2D2D2D2D,      // '----'
};

@interface NSAppleEventManager (WrapperCompat)
+ (NSAppleEventManager*)sharedAppleEventManager;
// handler is not retained, as on macOS.
- (void)setEventHandler:(id)handler
            andSelector:(SEL)selector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID;
@end

@interface NSAppleEventDescriptor (WrapperCompat)
- (NSAppleEventDescriptor*)paramDescriptorForKeyword:(AEKeyword)keyword;
- (NSString*)stringValue;
@end

// After the application object is made: the application's own handlers
// are installed when it will finish launching.
void compatInstallApplicationEventHandlers();
