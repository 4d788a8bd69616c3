// The core's calls into the macOS system: the system log, the file
// manager's move, the environment and the program's own path.
#include "core/macsystem.h"

#include <string.h>

#import <Foundation/Foundation.h>

#ifdef __APPLE__
#include <crt_externs.h>
#include <mach-o/dyld.h>
#else
#include <limits.h>
#include <unistd.h>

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

#ifdef __APPLE__
bool processExecutablePath(char* buffer, unsigned size) {
  uint32_t room = size;
  return _NSGetExecutablePath(buffer, &room) == 0;
}
#else
// No _NSGetExecutablePath here: the program's own file through /proc.
bool processExecutablePath(char* buffer, unsigned size) {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0 || (size_t)length + 1 > size) {
    if (size > 0) buffer[0] = '\0';
    return false;
  }
  memcpy(buffer, path, (size_t)length);
  buffer[length] = '\0';
  return true;
}
#endif
