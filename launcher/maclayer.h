// The calls of the macOS desktop layer that the launcher's logic makes:
// the JRE bundle load and the in-process JVM launch.
#pragma once

#include "mac/jnilauncher.h"
#include "mac/jrebundle.h"
