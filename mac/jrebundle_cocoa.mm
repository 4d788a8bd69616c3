// Loading a JRE bundle into the process: its folder as a file URL, a
// CoreFoundation bundle of it, and the bundle's executable loaded for the
// life of the process.
#include "mac/jrebundle.h"

#include <stdio.h>
#include <string.h>

#import <Foundation/Foundation.h>

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#else
#include "mac/compat/cfbundle.h"
#endif

#include "core/log.h"

void loadOSXBundle(char* bundlePath) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  logMessage("[BundleLoader] Creating jre path URL for path %s\n", bundlePath);
  NSString* path = [NSString stringWithUTF8String:bundlePath];
  // A path that is not UTF-8 gives no string, and so no URL and no bundle.
  NSURL* url = path != nil ? [NSURL fileURLWithPath:path isDirectory:YES] : nil;
  logMessage("[BundleLoader] Created NSURL\n");
  NSLog(@"[BundleLoader] URL is %@\n", url);

  CFURLRef bundleURL = NULL;
  if (url != nil) {
#ifdef __APPLE__
    bundleURL = (CFURLRef)url;
#else
    const char* fsPath = [[url path] fileSystemRepresentation];
    bundleURL = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, (const UInt8*)fsPath,
                                                        (CFIndex)strlen(fsPath), true);
#endif
  }
  CFBundleRef bundle = bundleURL != NULL ? CFBundleCreate(kCFAllocatorDefault, bundleURL) : NULL;
  if (bundle == NULL) {
    logMessage("[BundleLoader] Bundle is null?");
  } else {
    logMessage("[BundleLoader] Created Bundle\n");
    CFErrorRef error = NULL;
    Boolean loaded = CFBundleLoadExecutableAndReturnError(bundle, &error);
    if (loaded && error == NULL) {
      logMessage("[BundleLoader] Bundle Loaded OK\n");
    } else {
      logMessage("[BundleLoader] Could not load JRE bundle!");
    }
  }
  [pool release];
  fflush(stderr);
  fflush(stdout);
}
