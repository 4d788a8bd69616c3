#include "formats/markers.h"

#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "formats/streamutils.h"

// Each marker byte is stored XOR-ed with a mask computed from this seed. The
// seed is volatile, so the compiler cannot precompute the markers and fold
// them back into read-only data.
static volatile unsigned char markerSeed = 0xa7;

static const unsigned char maskedParamsMarker[PARAMS_MARKER_LENGTH] = {
    0xfe, 0x78, 0x28, 0xad, 0xb1, 0x0c, 0xf8, 0xc8, 0x9f, 0x42, 0x17, 0x80,
    0x2f, 0x66, 0xdd, 0xee, 0xa3, 0x17, 0xae, 0x4e, 0xb9, 0xa8, 0x27, 0x07,
    0x75, 0x96, 0x33, 0xcc, 0xaa, 0xca, 0x9e, 0x6e, 0xe9, 0xb7, 0x88, 0xe5,
    0x85, 0xf6, 0xdb, 0xe9, 0xd0, 0x50, 0x99, 0x1c, 0xba, 0xbd, 0xc8, 0x43,
    0x09, 0x58, 0x97, 0x7f, 0xca, 0xd7, 0x99, 0x0e, 0xae, 0xac, 0x20, 0x4b,
    0x4f, 0x73, 0x39, 0x13,
};

static const unsigned char maskedTailMarker[TAIL_MARKER_LENGTH] = {
    0xba, 0x86, 0xcb, 0xaf, 0x40, 0x43, 0x4a, 0x17, 0xac, 0xea, 0xe8, 0xc3,
    0x14, 0x13, 0x01, 0x0b, 0x56, 0xf9, 0xb5, 0xa9, 0xc2, 0x55, 0x0c, 0x38,
    0x54, 0x26, 0x80, 0x84, 0xfc, 0xbe, 0x02, 0x66, 0x60, 0x3d, 0x99, 0xbb,
    0xae, 0xe0, 0xbb, 0x6a, 0x04, 0x3b, 0x7c, 0xde, 0x9e, 0x96, 0x94, 0xfb,
    0x06, 0x1c, 0x54, 0x0a, 0xa0, 0xb9, 0xb5, 0x85, 0xa1, 0x30, 0x79, 0x37,
    0x06, 0xd2, 0x9d, 0xc3, 0x86, 0x4f, 0x55, 0x41, 0x1b, 0x62, 0xc6, 0x88,
    0x99, 0xab, 0x3e, 0x39, 0x08, 0x4d, 0x0f, 0xc2, 0x87, 0x91, 0xcb, 0x33,
    0x04, 0x0d, 0x1d, 0xa8, 0xb9, 0xd8, 0xa8, 0x86, 0x2a, 0x42, 0x68, 0x48,
    0x97, 0xb1, 0x90, 0xfb, 0xca, 0x69, 0x25, 0x19, 0x62, 0x88, 0xfe, 0xed,
    0xe5, 0x0b, 0x4e, 0x1a, 0x1a, 0x59, 0x82, 0xaf, 0xfd, 0xc0, 0x1f, 0x57,
    0x78, 0x70, 0x63, 0xc2, 0x9f, 0xfe, 0xaf, 0x68,
};

static void unmask(char* out, const unsigned char* masked, int length) {
  unsigned int seed = markerSeed;
  for (int i = 0; i < length; i++) {
    unsigned char mask = (unsigned char)(((seed + 29u * (unsigned int)i) & 0xffu) | 1u);
    out[i] = (char)(masked[i] ^ mask);
  }
}

char* allocAndInitMarker() {
  char* marker = (char*)malloc(TAIL_MARKER_LENGTH);
  if (!marker) return NULL;
  unmask(marker, maskedTailMarker, TAIL_MARKER_LENGTH);
  return marker;
}

void initParamsMarker(char* marker) { unmask(marker, maskedParamsMarker, PARAMS_MARKER_LENGTH); }

// The scan reads the stream in blocks of this size into one buffer, looks for
// the marker's first byte with memchr and compares the bytes that follow it.
static unsigned char scanBuffer[SCAN_READ_SIZE];

static void markerNotFound(const char* name) {
  logMessage("Could not find marker: %s\n", name);
  endProcess(1);
}

// One byte at a time: for streams whose position cannot be read or set, so
// that nothing may be read beyond the marker.
static long scanByteByByte(FILE* stream, const char* marker, int length, const char* name) {
  int matched = 0;
  long count = 0;
  while (matched < length) {
    int c = fgetc(stream);
    count++;
    if (c == EOF) markerNotFound(name);
    if ((unsigned char)c == (unsigned char)marker[matched])
      matched++;
    else
      matched = 0;
  }
  return count;
}

long scanToMarkerInReads(FILE* stream, const char* marker, int length, const char* name, int readSize) {
  if (length <= 0) return 0;
  if (readSize < 1 || readSize > SCAN_READ_SIZE) readSize = SCAN_READ_SIZE;
  long start = ftell(stream);
  if (start < 0) return scanByteByByte(stream, marker, length, name);
  const unsigned char* want = (const unsigned char*)marker;
  int matched = 0;
  long count = 0;  // bytes of the earlier blocks
  for (;;) {
    size_t got = fread(scanBuffer, 1, (size_t)readSize, stream);
    if (got == 0) markerNotFound(name);
    const unsigned char* p = scanBuffer;
    const unsigned char* end = scanBuffer + got;
    while (p < end) {
      if (matched == 0) {
        p = (const unsigned char*)memchr(p, want[0], (size_t)(end - p));
        if (p == NULL) break;
        p++;
        matched = 1;
      } else {
        // A byte that differs ends the partial match and is used up: it
        // is not taken as a new first byte.
        size_t n = (size_t)(length - matched);
        if (n > (size_t)(end - p)) n = (size_t)(end - p);
        size_t same = 0;
        while (same < n && p[same] == want[matched + (int)same]) same++;
        if (same < n) {
          p += same + 1;
          matched = 0;
          continue;
        }
        p += n;
        matched += (int)n;
      }
      if (matched == length) {
        count += (long)(p - scanBuffer);
        // Hand the stream back just behind the marker, as if it had been
        // read up to there and no further.
        if (fseek(stream, start + count, SEEK_SET) != 0) markerNotFound(name);
        return count;
      }
    }
    count += (long)got;
  }
}

long scanToMarker(FILE* stream, const char* marker, int length, const char* name) {
  return scanToMarkerInReads(stream, marker, length, name, SCAN_READ_SIZE);
}
