// The wrapper's start-up flow: the order of its phases, the install
// decision and the updater and application extraction. The values the
// phases share are in extractor/startup.h.
#pragma once

// Reads the wrapper tail, installs or picks what is installed, and starts
// the Java side. Every path ends the process with exit().
[[noreturn]] void extractWrapperTail(char* exePath, int userArgc, char** userArgv, int fullArgc,
                                     char** fullArgv, bool prepareOnly);

// Hand-over to an elevated run; on these platforms it ends the process with 1.
[[noreturn]] void doElevatedSetupAndLaunch(const char* appName, int argc, char** argv, bool silent);
