// The messages of a run: to the log file (when one is open), standard
// output and, for the macOS programs, the system log.
#pragma once

#include <stdint.h>
#include <stdio.h>

// The open log file, or NULL when messages go to standard output only.
extern FILE* fileToLogTo;
// Milliseconds since the epoch read right after the previous message was
// written; 0 before the first message. 64-bit on every build.
extern int64_t lastTimestamp;

// Writes "+<delay ms, left-justified in 8 columns> " and the formatted
// message to the log file (when open) and standard output, flushing both.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The message framed by two lines of 43 asterisks.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logStartSection(const char* name);
void logEndSection(const char* name);

// The log file is opened by setupFileLogging (core/logfile.h).
void setFileToLogTo(FILE* stream);
void closeLoggedFile();
