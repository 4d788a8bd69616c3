#include "tests/launcher/fakemac.h"

#include <stdio.h>

#include "launcher/maclayer.h"

std::string fakeBundlePath;
int fakeLaunchResult = 0;
bool fakeMainThrew = false;

void loadOSXBundle(char* bundlePath) { fakeBundlePath = bundlePath; }

// A count of 0 gives an empty text without touching the list.
static std::string joined(int count, const char* const* list) {
  std::string out;
  for (int i = 0; i < count; i++) {
    if (i > 0) out += ",";
    out += list[i];
  }
  return out;
}

// Writes its arguments on standard error in one line, then returns
// fakeLaunchResult.
int launchJavaJNI(const char* mainClass, const char* jreFolder, int jvmOptionCount,
                  const char* const* jvmOptions, int classpathCount,
                  const char* const* classpathEntries, int argCount, const char* const* args) {
  // Each list is printed with its count, so an empty list and a list with one empty entry look
  // different.
  fprintf(stderr, "launchJavaJNI class=%s jre=%s options(%d)=%s classpath(%d)=%s args(%d)=%s\n", mainClass,
          jreFolder, jvmOptionCount, joined(jvmOptionCount, jvmOptions).c_str(), classpathCount,
          joined(classpathCount, classpathEntries).c_str(), argCount, joined(argCount, args).c_str());
  fflush(stderr);
  return fakeLaunchResult;
}

bool mainEndedWithException() { return fakeMainThrew; }
