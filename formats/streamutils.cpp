/*
 * Reads zero-terminated fields one after another from a stream; numbers and booleans are read as
 * text first and then converted.
 */
#include "formats/streamutils.h"

#include <stdlib.h>
#include <string.h>

#ifdef WRAPPER_FUZZ
// The fuzz driver takes the exit code and goes on with its next input.
extern "C" void fuzzEndProcess(int code);
#endif

char* readString(FILE* stream, const char* label, int size) {
  (void)label;
  // With size 1 the stop test below would never match and the loop would write past the block.
  if (size < 2) size = 2;
  char* text = (char*)calloc((size_t)size, 1);
  if (!text) return NULL;
  int stored = 0;
  for (;;) {
    int c = fgetc(stream);
    if (c == 0) break;
    if (c == EOF) break;
    text[stored++] = (char)c;
    // For size 40 this stops after 39 bytes; the last byte keeps calloc's zero as terminator.
    if (stored == size - 1) {
      printf("***WARNING - STRING TOO LONG FOR ALLOC %d>%d! (READSTRING) [%s]\n", size - 1, size, text);
      break;
    }
  }
  return text;
}

char* readString(FILE* stream, const char* label) { return readString(stream, label, 1024); }

long readInt(FILE* stream, const char* label) {
  char* text = readString(stream, label, 40);
  long value = text ? atol(text) : 0;
  free(text);
  return value;
}

bool readBoolean(FILE* stream, const char* label) { return readInt(stream, label) == 1; }

void endProcess(int code) {
#ifdef WRAPPER_FUZZ
  fuzzEndProcess(code);
#endif
  exit(code);
}
