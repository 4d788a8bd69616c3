// Logging, clock, path building, heap strings and text encodings.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// ---- logging and clock --------------------------------------------------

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

// Creates master/logs, opens master/logs/Wrapper-<local time>-<ms>.log and
// makes it the log target. Returns the stream or NULL (also when the path
// would not fit its 1024 bytes: messages then go to standard output only).
FILE* setupFileLogging(const char* masterFolder);
void setFileToLogTo(FILE* stream);
void closeLoggedFile();

int64_t systemTimeMillis();
// Milliseconds since the epoch in a `long` (wraps modulo 2^32 on i386).
long getCurrentTimeMillis();
int getJustMillis();
void millisleep(long millis);

// ---- paths --------------------------------------------------------------

void toNativePath(char* path);
// Appends '/' (unless path is empty or ends in '/') and name. Returns path.
char* pathcat(char* path, const char* name);
// Copies part1 into dest and joins each further non-NULL part with pathcat.
char* setPath(char* dest, const char* part1, const char* part2 = NULL, const char* part3 = NULL,
              const char* part4 = NULL, const char* part5 = NULL);
// The argument itself when absolute, else a new 1024-byte block holding
// the working folder joined with it. Callers never free the result. When
// the working folder cannot be read or the result would not fit, the
// argument is returned as given.
char* getAbsoluteExePath(char* exePath);
// New 1024-byte block with the absolute path of the running program's own
// file, links resolved, whatever name it was started by (Linux: the link
// /proc/self/exe; macOS: _NSGetExecutablePath). NULL, with errno set, when
// it cannot be found or does not fit.
char* getOwnExecutablePath();
void printWorkingDir();
bool isAbsolutePath(const char* path);
const char* pathToFile(const char* path);
int getPathToExe(char* buffer, int size);
void editToWindowsSubsystem(const char* path, bool flag);

// ---- heap strings -------------------------------------------------------

char* allocCopy(const char* text);
char* allocSubstring(const char* text, int start, int count);
int indexOf(const char* text, char c, int n);
int lastIndexOf(const char* text, char c);
char* allocTempString(const char* first, const char* second);
char* allocTempPath(const char* first, const char* second);
char* escapeSpaces(char* text, bool escape);
char* quoteSpaciousString(const char* text);
char* quoteStringIfNecessary(char* text);
// Decimal into a buffer of at least 8 bytes; at most 7 characters are kept.
void integerToA(int value, char* buffer);
bool is32Bit();

// ---- encodings ----------------------------------------------------------

// At most capacity - 1 bytes and a NUL; returns the number of bytes stored.
int hexToBytes(unsigned char* out, int capacity, const char* hex);
// Two lowercase digits per byte and a NUL; a count of 0 or less writes
// nothing and gives 0.
int bytesToHex(char* out, const unsigned char* bytes, int count);
void build_decoding_table();
// New block of the decoded bytes (no NUL). NULL, with *outputLength left
// alone, for an empty text, a length that is not a multiple of 4 or a
// character outside the alphabet and '='; NULL also when no memory is
// left (*outputLength then holds the length that was wanted).
unsigned char* base64_decode(const char* data, size_t inputLength, size_t* outputLength);
void base64_cleanup();
