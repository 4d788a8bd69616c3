// Test definitions of the two macOS desktop-layer calls that the launcher
// logic makes: each records what it was given.
#pragma once

#include <string>

// What the last loadOSXBundle call was given; "" before any call.
extern std::string fakeBundlePath;
// The value fake launchJavaJNI returns.
extern int fakeLaunchResult;
// What fake mainEndedWithException returns.
extern bool fakeMainThrew;
