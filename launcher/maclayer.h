// The two calls of the macOS desktop layer that the launcher's logic makes.
// They are declared by the layer's own headers; until those are part of the
// tree, the same declarations stand here.
#pragma once

#if __has_include("mac/jnilauncher.h")
#include "mac/jnilauncher.h"
#else
// Runs mainClass's main(String[]) in this process with the JRE's libjvm:
// 0 after main returned, 1 when the JVM could not be started or the class
// was not found.
int launchJavaJNI(char* mainClass, char* jreFolder, int jvmOptionCount, char** jvmOptions,
                  int classpathCount, char** classpathEntries, int argCount, char** args);
#endif

#if __has_include("mac/jrebundle.h")
#include "mac/jrebundle.h"
#else
// Loads the JRE bundle at bundlePath; failures are only logged.
void loadOSXBundle(char* bundlePath);
#endif
