#include "mac/compat/windowlevel.h"

#import <AppKit/AppKit.h>

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  switch (key) {
    case kCGFloatingWindowLevelKey:
      return NSFloatingWindowLevel;
    default:
      return NSNormalWindowLevel;
  }
}
