// Hexadecimal and base64.
#pragma once

#include <stddef.h>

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
