// Reading an app folder's launch file "SkelvaneLaunch" and starting java:
// the application launch and the JRE compatibility test.
#pragma once

#include "core/platform.h"
#include "extractor/javacommand.h"  // LAUNCH_SLOTS, CLASSPATH_SIZE

// launchclass values.
enum { LAUNCH_APP = 0, LAUNCH_JRE_TEST = 1 };

// Reads folderName's launch file in the master folder, builds the launch
// vector, writes the launch properties file and starts java.
// LAUNCH_APP: jre is the JRE name; 0 when java was started, else the spawn
// error number (not waited for). LAUNCH_JRE_TEST: jre is the candidate java;
// the child's exit code, -1 when it could not start or a signal ended it.
// Other values: -1. Ends the process with 1 (no launch file, no private
// JRE) or 99 (launch properties file not written).
int launchFromLaunchFile(const char* masterFolder, const char* props, int argc, char** argv,
                         const char* folderName, const char* tailUpdateUrl,
                         const char* dynamicUpdateUrl, const char* jre, int launchclass,
                         const char* launchedFrom);

// launchFromLaunchFile with LAUNCH_APP.
int launchApp(const char* masterFolder, const char* props, int argc, char** argv,
              const char* folderName, const char* tailUpdateUrl, const char* dynamicUpdateUrl,
              const char* jreName, const char* launchedFrom);

// launchFromLaunchFile with LAUNCH_JRE_TEST; true when the child exited with 72.
bool checkAppJreCompatibility(const char* masterFolder, const char* props, int argc,
                              char** argv, const char* folderName, const char* tailUpdateUrl,
                              const char* dynamicUpdateUrl, const char* candidateJava,
                              const char* launchedFrom);
