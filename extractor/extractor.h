// The wrapper's start-up flow.
#pragma once

// Reads the wrapper tail, installs or picks what is installed, and starts
// the Java side. Every path ends the process with exit().
[[noreturn]] void extractWrapperTail(char* exePath, int userArgc, char** userArgv, int fullArgc,
                                     char** fullArgv, bool prepareOnly);
