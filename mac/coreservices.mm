// The system log and the file manager's move for the core services.
#include "mac/coreservices.h"

#include <string.h>

#import <Foundation/Foundation.h>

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
