#include "mac/compat/appleevents.h"

#import <AppKit/AppKit.h>
#include <objc/runtime.h>

#include <stdlib.h>

// An event, or the descriptor of its direct object: both carry the URL
// text (nil for an event without one).
@interface CompatURLDescriptor : NSAppleEventDescriptor {
  NSString* text;
  BOOL isEvent;
}
- (id)initWithText:(NSString*)value isEvent:(BOOL)event;
@end

@implementation CompatURLDescriptor
- (id)initWithText:(NSString*)value isEvent:(BOOL)event {
  self = [super init];
  if (self) {
    text = [value retain];
    isEvent = event;
  }
  return self;
}
- (void)dealloc {
  [text release];
  [super dealloc];
}
- (NSAppleEventDescriptor*)paramDescriptorForKeyword:(AEKeyword)keyword {
  if (!isEvent || keyword != keyDirectObject || !text) return nil;
  return [[[CompatURLDescriptor alloc] initWithText:text isEvent:NO] autorelease];
}
- (NSString*)stringValue {
  return isEvent ? nil : text;
}
@end

static NSAppleEventManager* sharedManager = nil;
static id urlHandler = nil;
static SEL urlSelector = NULL;

@implementation NSAppleEventDescriptor (WrapperCompat)
- (NSAppleEventDescriptor*)paramDescriptorForKeyword:(AEKeyword)keyword {
  (void)keyword;
  return nil;
}
- (NSString*)stringValue {
  return nil;
}
@end

@interface NSAppleEventManager (WrapperCompatLaunch)
- (void)compatInstallApplicationURLHandler;
@end

@implementation NSAppleEventManager (WrapperCompat)
+ (NSAppleEventManager*)sharedAppleEventManager {
  if (!sharedManager) sharedManager = [[NSAppleEventManager alloc] init];
  return sharedManager;
}

- (void)compatDeliverURLEvent:(NSAppleEventDescriptor*)event {
  if (!urlHandler) return;
  NSAppleEventDescriptor* reply = [[CompatURLDescriptor alloc] initWithText:nil isEvent:YES];
  [urlHandler performSelector:urlSelector withObject:event withObject:reply];
  [reply release];
}

// Queues one main-thread perform per line of the feed file. They run in
// order once the event loop runs, each between the loop's other work.
- (void)compatQueueFeed {
  const char* feed = getenv("WRAPPER_URL_EVENT_FEED");
  if (!feed || !*feed) return;
  NSString* path = [NSString stringWithUTF8String:feed];
  NSString* content = [NSString stringWithContentsOfFile:path encoding:NSUTF8StringEncoding error:NULL];
  if (!content) {
    NSLog(@"[Compat] The URL event feed %@ cannot be read", path);
    return;
  }
  NSMutableArray* lines = [[[content componentsSeparatedByString:@"\n"] mutableCopy] autorelease];
  if ([lines count] > 0 && [[lines lastObject] length] == 0) [lines removeLastObject];
  for (NSUInteger i = 0; i < [lines count]; i++) {
    NSString* line = [lines objectAtIndex:i];
    CompatURLDescriptor* event =
        [[CompatURLDescriptor alloc] initWithText:([line length] ? line : nil) isEvent:YES];
    [self performSelectorOnMainThread:@selector(compatDeliverURLEvent:) withObject:event waitUntilDone:NO];
    [event release];
  }
}

// The application's own get-URL handler, as AppKit installs it while the
// application finishes launching: the URL goes to the delegate's
// application:openURLs: when it has one, and is dropped otherwise.
- (void)compatApplicationURLEvent:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
  (void)reply;
  NSString* text = [[event paramDescriptorForKeyword:keyDirectObject] stringValue];
  NSURL* url = text ? [NSURL URLWithString:text] : nil;
  id delegate = [NSApp delegate];
  if (url && [delegate respondsToSelector:@selector(application:openURLs:)])
    [delegate performSelector:@selector(application:openURLs:) withObject:NSApp
                   withObject:[NSArray arrayWithObject:url]];
}

- (void)compatInstallApplicationURLHandler {
  [self setEventHandler:self
            andSelector:@selector(compatApplicationURLEvent:withReplyEvent:)
          forEventClass:kInternetEventClass
             andEventID:kAEGetURL];
}

- (void)setEventHandler:(id)handler
            andSelector:(SEL)selector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID {
  if (eventClass != kInternetEventClass || eventID != kAEGetURL) return;
  BOOL first = urlHandler == nil;
  urlHandler = handler;
  urlSelector = selector;
  if (first) [self compatQueueFeed];
}
@end

// GNUstep's finishLaunching, which ours calls once the application's own
// handlers are in place: before the will-finish notification is posted.
static IMP originalFinishLaunching = NULL;

static void finishLaunchingWithHandlers(id application, SEL selector) {
  [[NSAppleEventManager sharedAppleEventManager] compatInstallApplicationURLHandler];
  ((void (*)(id, SEL))(void (*)(void))originalFinishLaunching)(application, selector);
}

void compatInstallApplicationEventHandlers() {
  if (originalFinishLaunching) return;
  Method method = class_getInstanceMethod([NSApplication class], @selector(finishLaunching));
  originalFinishLaunching = method_setImplementation(method, (IMP)(void (*)(void))finishLaunchingWithHandlers);
}
