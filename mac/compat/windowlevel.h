// Window levels by key, as the system's graphics services number them.
#pragma once

#include <stdint.h>

typedef int32_t CGWindowLevel;
typedef int32_t CGWindowLevelKey;
enum { kCGNormalWindowLevelKey = 4, kCGFloatingWindowLevelKey = 5 };

// The level of a key: AppKit's own level constants here (normal 0,
// floating NSFloatingWindowLevel); 0 for a key without one.
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);
