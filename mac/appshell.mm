#include "mac/appshell.h"

#include <stdlib.h>

#include "mac/cocoa.h"
#include "mac/shelllogic.h"

// The URL text (UTF-8) for the system log, which reads a "%s" in the
// system's legacy encoding; nil (logged "(null)") for none.
static NSString* utf8Text(const char* text) { return text ? [NSString stringWithUTF8String:text] : nil; }

@interface URLHandler : NSObject {
  char* requestedURL;
}
- (id)init;
- (char*)getRequestedURL;
- (void)handleURLEvent:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
@end

@implementation URLHandler
- (id)init {
  self = [super init];
  if (self) requestedURL = NULL;
  return self;
}

- (char*)getRequestedURL {
  return loadRequestedURL(&requestedURL);
}

- (void)handleURLEvent:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
  (void)reply;
  NSString* url = [[event paramDescriptorForKeyword:keyDirectObject] stringValue];
  NSLog(@"[Skelvane] [URL] Request received to open URL %@\n", url);
  // An event without URL text leaves the earlier request in place.
  const char* text = url ? [url UTF8String] : NULL;
  if (!text) {
    NSLog(@"[Skelvane] [URL] The request holds no URL, so the latest request stays as it was\n");
    return;
  }
  storeRequestedURL(&requestedURL, text);
  NSLog(@"[Skelvane] [URL] Converted URL to '%@'\n", utf8Text(loadRequestedURL(&requestedURL)));
}
@end

static URLHandler* urlHandler = nil;

static void setURLEventHandler() {
  [[NSAppleEventManager sharedAppleEventManager] setEventHandler:urlHandler
                                                     andSelector:@selector(handleURLEvent:withReplyEvent:)
                                                   forEventClass:kInternetEventClass
                                                      andEventID:kAEGetURL];
}

// AppKit installs Apple-event handlers of its own while the application
// finishes launching, before it posts the will-finish notification, and on
// current systems its get-URL handler takes the event itself: a handler
// registered before the event loop runs may be replaced. Registering the
// same handler again on that notification, before the loop dispatches any
// event, keeps ours.
@interface URLHandlerRenewal : NSObject
- (void)applicationWillFinishLaunching:(NSNotification*)notification;
@end

@implementation URLHandlerRenewal
- (void)applicationWillFinishLaunching:(NSNotification*)notification {
  (void)notification;
  setURLEventHandler();
}
@end

static URLHandlerRenewal* urlHandlerRenewal = nil;

void registerOSXEventListener() {
  urlHandler = [[URLHandler alloc] init];
  NSLog(@"[Wrapper] Registering shared apple event manager handler\n");
  setURLEventHandler();
  urlHandlerRenewal = [[URLHandlerRenewal alloc] init];
  [[NSNotificationCenter defaultCenter] addObserver:urlHandlerRenewal
                                           selector:@selector(applicationWillFinishLaunching:)
                                               name:NSApplicationWillFinishLaunchingNotification
                                             object:nil];
}

char* getRequestedURL() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  char* p = [urlHandler getRequestedURL];
  if (p)
    NSLog(@"[Skelvane] [URL] Latest request is '%@'\n", utf8Text(p));
  else
    NSLog(@"[Skelvane] [URL] Latest request is NULL\n");
  [pool drain];
  return p;
}

const char* bundleName() {
  id name = [[[NSBundle mainBundle] infoDictionary] objectForKey:@"CFBundleName"];
  return [name isKindOfClass:[NSString class]] ? [name UTF8String] : NULL;
}

// The application menu of our own making, as the only menu of a new main
// menu: About, Hide, Hide Others, Show All and Quit, each sent to the
// application's own standard action.
static void makeAppMenu() {
  NSMenu* mainMenu = [[NSMenu alloc] initWithTitle:@"MainMenu"];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:@"Application"];
  for (int i = 0; i < appMenuEntryCount; i++) {
    const AppMenuEntry* entry = &appMenuEntries[i];
    if (!entry->title) {
      [menu addItem:[NSMenuItem separatorItem]];
      continue;
    }
    NSMenuItem* item = [menu addItemWithTitle:[NSString stringWithUTF8String:entry->title]
                                       action:NSSelectorFromString([NSString stringWithUTF8String:entry->action])
                                keyEquivalent:[NSString stringWithUTF8String:entry->key]];
    [item setTarget:NSApp];
    if (entry->withOption)
      [item setKeyEquivalentModifierMask:NSEventModifierFlagCommand | NSEventModifierFlagOption];
  }
  NSMenuItem* top = [[NSMenuItem alloc] initWithTitle:@"Application" action:NULL keyEquivalent:@""];
  [top setSubmenu:menu];
  [mainMenu addItem:top];
  [NSApp setMainMenu:mainMenu];
  [top release];
  [menu release];
  [mainMenu release];
}

// The system's "DefaultApp" nib of the Java framework, owned by the
// application. Where the system has no such nib (GNUstep, and Macs without
// the Java framework) and the application has no main menu yet, the
// application menu is made here instead.
static void loadDefaultAppNib() {
  NSBundle* framework = [NSBundle bundleWithPath:@"/System/Library/Frameworks/JavaVM.framework"];
  NSString* nibPath = framework ? [framework pathForResource:@"DefaultApp" ofType:@"nib"] : nil;
  BOOL loaded = NO;
  if (nibPath) {  // loadNibFile: raises for a nil path
    NSDictionary* table = [NSDictionary dictionaryWithObject:NSApp forKey:@"NSOwner"];
    loaded = [NSBundle loadNibFile:nibPath externalNameTable:table withZone:NULL];
  }
  if (!loaded && ![NSApp mainMenu]) makeAppMenu();
}

void rewriteAppMenuTitles(const char* name) {
  NSMenu* mainMenu = [NSApp mainMenu];
  if (!mainMenu || [mainMenu numberOfItems] < 1) return;
  NSMenu* menu = [[mainMenu itemAtIndex:0] submenu];
  if (!menu) return;
  for (NSInteger i = 0; i < [menu numberOfItems]; i++) {
    NSMenuItem* item = [menu itemAtIndex:i];
    const char* title = [[item title] UTF8String];
    char* newTitle = allocMenuTitle(title ? title : "", name);
    [item setTitle:[NSString stringWithUTF8String:newTitle]];
    free(newTitle);
  }
}

void loadOSXUINib(const char* unused) {
  (void)unused;
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  const char* name = bundleName();
  if (!name) name = [[[NSProcessInfo processInfo] processName] UTF8String];
  loadDefaultAppNib();
  rewriteAppMenuTitles(name);
  [pool drain];
}

void loadWrapperMenu() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  const char* name = bundleName();
  NSLog(@"String is %@\n", name ? [NSString stringWithUTF8String:name] : nil);
  loadDefaultAppNib();
  rewriteAppMenuTitles(name);
  [pool drain];
}

@interface CocoaThreading : NSObject
+ (void)nothing:(id)unused;
@end

@implementation CocoaThreading
+ (void)nothing:(id)unused {
  (void)unused;
}
@end

void becomeMultithreaded() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  // A thread that cannot be made raises; the program's own thread start
  // then fails too and says so.
  @try {
    [NSThread detachNewThreadSelector:@selector(nothing:) toTarget:[CocoaThreading class] withObject:nil];
  } @catch (id exception) {
    (void)exception;
  }
  [pool drain];
}
