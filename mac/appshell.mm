#include "mac/appshell.h"

#include <stdlib.h>

#include "mac/cocoa.h"
#include "mac/shelllogic.h"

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
  NSLog(@"[Skelvane] [URL] Converted URL to '%s'\n", loadRequestedURL(&requestedURL));
}
@end

static URLHandler* urlHandler = nil;

void registerOSXEventListener() {
  urlHandler = [[URLHandler alloc] init];
  NSLog(@"[Wrapper] Registering shared apple event manager handler\n");
  [[NSAppleEventManager sharedAppleEventManager] setEventHandler:urlHandler
                                                     andSelector:@selector(handleURLEvent:withReplyEvent:)
                                                   forEventClass:kInternetEventClass
                                                      andEventID:kAEGetURL];
}

char* getRequestedURL() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  char* p = [urlHandler getRequestedURL];
  if (p)
    NSLog(@"[Skelvane] [URL] Latest request is '%s'\n", p);
  else
    NSLog(@"[Skelvane] [URL] Latest request is NULL\n");
  [pool drain];
  return p;
}

const char* bundleName() {
  id name = [[[NSBundle mainBundle] infoDictionary] objectForKey:@"CFBundleName"];
  return [name isKindOfClass:[NSString class]] ? [name UTF8String] : NULL;
}

// The system's "DefaultApp" nib of the Java framework, owned by the
// application. A missing framework or nib loads nothing.
static void loadDefaultAppNib() {
  NSBundle* framework = [NSBundle bundleWithPath:@"/System/Library/Frameworks/JavaVM.framework"];
  NSString* nibPath = framework ? [framework pathForResource:@"DefaultApp" ofType:@"nib"] : nil;
  if (!nibPath) return;  // loadNibFile: raises for a nil path
  NSDictionary* table = [NSDictionary dictionaryWithObject:NSApp forKey:@"NSOwner"];
  [NSBundle loadNibFile:nibPath externalNameTable:table withZone:NULL];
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
