/*
 * Counts the bytes read until a marker is complete, remembering only the matched length.
 */
#include "tests/formats/marker_reference.h"

long referenceScanToMarker(FILE* stream, const char* marker, int length) {
  int matched = 0;
  long count = 0;
  while (matched < length) {
    int c = fgetc(stream);
    count++;
    if (c == EOF) return -1;
    // Marker "aab" is missed in "aaab": the third a resets the match to 0.
    if ((unsigned char)c == (unsigned char)marker[matched])
      matched++;
    else
      matched = 0;
  }
  return count;
}
