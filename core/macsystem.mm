// The core's calls into the macOS system: the system log, the file
// manager's move and the environment.
#include "core/macsystem.h"

#include <string.h>

#import <Foundation/Foundation.h>

#ifdef __APPLE__
#include <crt_externs.h>
#else
// GNUstep's C library has no _NSGetEnviron; its environment is environ.
extern char** environ;
#endif

void systemLog(const char* text) {
  // Called from any thread, with or without a pool of its own.
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  size_t length = strlen(text);
  // The log ends every entry itself; the message's own line end would make
  // an empty line after it.
  if (length > 0 && text[length - 1] == '\n') length--;
  NSString* message = [[[NSString alloc] initWithBytes:text length:length encoding:NSUTF8StringEncoding]
      autorelease];
  if (message == nil) {
    // Not UTF-8 (a path in another encoding): each byte as its Latin-1
    // character, so nothing of the message is lost.
    message = [[[NSString alloc] initWithBytes:text length:length encoding:NSISOLatin1StringEncoding]
        autorelease];
  }
  NSLog(@"%@", message);
  [pool release];
}

bool moveWithFileManager(const char* from, const char* to) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  NSFileManager* manager = [NSFileManager defaultManager];
  NSString* source = [manager stringWithFileSystemRepresentation:from length:strlen(from)];
  NSString* target = [manager stringWithFileSystemRepresentation:to length:strlen(to)];
  NSError* error = nil;
  BOOL moved = source != nil && target != nil && [manager moveItemAtPath:source toPath:target error:&error];
  if (!moved) {
    NSString* why = error != nil ? [error localizedDescription] : @"the paths cannot be named";
    NSLog(@"[Rename] Unable to move item: %@", why);
  }
  [pool release];
  return moved;
}

#ifdef __APPLE__
// A program's environ is not reachable from every image on a Mac; the
// system hands it out through _NSGetEnviron.
char** processEnvironment() { return *_NSGetEnviron(); }
#else
char** processEnvironment() { return environ; }
#endif
