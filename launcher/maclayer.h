// The two calls of the macOS desktop layer that the launcher's logic makes:
// the JRE bundle's loading and the in-process JVM launch. launcher-mac links
// the layer itself; the unit tests link recording definitions of the two.
#pragma once

#include "mac/jnilauncher.h"
#include "mac/jrebundle.h"
