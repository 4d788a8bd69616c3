// Readers of the field encoding shared by the wrapper tail, p2 archives,
// launch files and LSO files: each field is its bytes followed by one 0x00;
// and the one way the package formats end the process.
#pragma once

#include <stdio.h>

// A new zero-filled block of exactly `size` bytes (size >= 2) holding the
// next field; the caller owns it. At most size-2 bytes are read cleanly: a
// field of size-1 bytes or more stops at size-1 bytes with a warning on
// standard output, leaving the rest (terminator included) in the stream.
// End of file ends the field. `label` only documents the call. NULL only
// when the block cannot be allocated.
char* readString(FILE* stream, const char* label, int size);
char* readString(FILE* stream, const char* label);  // size 1024

// The next field (size 40) converted with atol; 0 for an empty field.
long readInt(FILE* stream, const char* label);
// True exactly when readInt gives 1.
bool readBoolean(FILE* stream, const char* label);

// Ends the process with `code` (exit). The fuzz build of these sources hands
// the code to the fuzz driver instead, which goes on with its next input.
void endProcess(int code);
