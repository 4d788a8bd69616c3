// The log file of a run.
#pragma once

#include <stdio.h>

// Creates master/logs, opens master/logs/Wrapper-<local time>-<ms>.log and
// makes it the log target. Returns the stream or NULL (also when the path
// would not fit its 1024 bytes: messages then go to standard output only).
FILE* setupFileLogging(const char* masterFolder);
