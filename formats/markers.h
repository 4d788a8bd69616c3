// The two section markers of the wrapper tail and the scan that finds them.
//
// Neither marker may stand whole anywhere in a program image that scans for
// it, or the scan would stop at that copy. Both are therefore assembled at
// run time from masked bytes and a mask seed the optimiser cannot see.
#pragma once

#include <stdio.h>

enum { PARAMS_MARKER_LENGTH = 64, TAIL_MARKER_LENGTH = 128 };
// Largest block that the scan reads at once.
enum { SCAN_READ_SIZE = 65536 };

// New 128-byte block holding the Tail marker; the caller owns it.
char* allocAndInitMarker();
// Writes the 64 bytes of the Params marker into the caller's buffer
// (at least PARAMS_MARKER_LENGTH bytes; no terminator is added).
void initParamsMarker(char* marker);

// Reads `stream` until the `length` bytes of `marker` have come in a row and
// leaves it just behind them. Returns the number of bytes read, the marker's
// included. A byte that breaks a partial match is not compared with the
// marker's first byte again. At end of file it logs
// "Could not find marker: <name>" and ends the process with exit code 1.
//
// The stream is read in large blocks and set back to just behind the marker
// (a stream whose position cannot be read is read byte by byte instead), so
// the result, the position and what is logged are those of a scan that
// reads one byte at a time; the end-of-file flag is clear afterwards.
long scanToMarker(FILE* stream, const char* marker, int length, const char* name);
// The same scan in blocks of readSize bytes (1 to SCAN_READ_SIZE, else
// SCAN_READ_SIZE), so that tests can split a marker across reads.
long scanToMarkerInReads(FILE* stream, const char* marker, int length, const char* name, int readSize);
