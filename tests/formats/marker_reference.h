// The section-marker scan as it was first written, one fgetc at a time: the
// reference that the tests hold the block-reading scanToMarker against.
#pragma once

#include <stdio.h>

// Reads `stream` until the `length` bytes of `marker` have come in a row
// (a byte that breaks a partial match is not compared with the first byte
// again) and returns the bytes read, the marker's included, with the stream
// just behind the marker; -1 at end of file, with the stream at its end.
long referenceScanToMarker(FILE* stream, const char* marker, int length);
