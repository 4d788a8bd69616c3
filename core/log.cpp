// The messages of a run: log file, standard output, system log.
#include "core/log.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdlib.h>

#include "core/clock.h"
#include "core/platform.h"

#if WRAPPER_MAC
#include "core/macsystem.h"  // systemLog
#endif

FILE* fileToLogTo = NULL;
int64_t lastTimestamp = 0;

// The delay prefix and the formatted message to one stream, flushed.
static void writePrefixed(FILE* stream, uint64_t delay, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  fprintf(stream, "+%-8" PRIu64 " ", delay);
  vfprintf(stream, format, copy);
  va_end(copy);
  fflush(stream);
}

// One message with its delay prefix to the log file (when open) and to
// standard output, every target flushed; then the clock is read again so
// that the writing itself never counts towards the next delay.
static void writeMessage(const char* format, va_list args) {
  int64_t now = systemTimeMillis();
  int64_t delay = lastTimestamp == 0 ? 0 : now - lastTimestamp;
  // Two's-complement conversion: a clock set back prints as a large number.
  uint64_t shown = (uint64_t)delay;
  if (fileToLogTo != NULL) writePrefixed(fileToLogTo, shown, format, args);
  writePrefixed(stdout, shown, format, args);
  fflush(stderr);
  lastTimestamp = systemTimeMillis();
#if WRAPPER_MAC
  // The system log gets the message without the prefix; its time counts
  // towards the next delay.
  va_list copy;
  va_copy(copy, args);
  char* text = NULL;
  if (vasprintf(&text, format, copy) >= 0) {
    systemLog(text);
    free(text);
  }
  va_end(copy);
#endif
}

void logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeMessage(format, args);
  va_end(args);
}

static const char ERROR_FRAME[] = "*******************************************\n";
static const char SECTION_START[] = "++++++++++++++++++++++++++++++++++++++++++++++++\n";
static const char SECTION_END[] = "------------------------------------------------\n";

void logError(const char* format, ...) {
  logMessage("%s", ERROR_FRAME);
  va_list args;
  va_start(args, format);
  writeMessage(format, args);
  va_end(args);
  logMessage("%s", ERROR_FRAME);
  fflush(stdout);
  fflush(stderr);
}

void logStartSection(const char* name) {
  logMessage("%s", SECTION_START);
  logMessage("+++ Start: %s\n", name);
  logMessage("%s", SECTION_START);
}

void logEndSection(const char* name) {
  logMessage("%s", SECTION_END);
  logMessage("--- End: %s\n", name);
  logMessage("%s", SECTION_END);
}

void setFileToLogTo(FILE* stream) { fileToLogTo = stream; }

void closeLoggedFile() {
  logMessage("[Utils] Closing logging file.\n");
  if (fileToLogTo != NULL) {
    fclose(fileToLogTo);
    fileToLogTo = NULL;
  }
}
