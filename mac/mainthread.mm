// Cocoa's answer to which thread is the main thread.
#include "mac/mainthread.h"

#import <Foundation/Foundation.h>

bool isMainThread() { return [NSThread isMainThread]; }
