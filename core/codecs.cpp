// Hexadecimal and base64.
#include "core/codecs.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hexToBytes(unsigned char* out, int capacity, const char* hex) {
  if (capacity < 1) {
    // Not even room for the NUL.
    return 0;
  }
  int stored = 0;
  const char* p = hex;
  while (hexValue(p[0]) >= 0) {
    if (stored >= capacity - 1) {
      printf("[Utils] ERROR - HexToBytes is writing too far! %d %d\n", stored, capacity);
      fflush(stdout);
      break;
    }
    int high = hexValue(p[0]);
    int low = hexValue(p[1]);
    if (low < 0) {
      // A lone digit is a byte of its own value and the last one read.
      out[stored++] = (unsigned char)high;
      break;
    }
    out[stored++] = (unsigned char)(high * 16 + low);
    p += 2;
  }
  out[stored] = '\0';
  return stored;
}

int bytesToHex(char* out, const unsigned char* bytes, int count) {
  if (count <= 0) {
    return 0;
  }
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < count; i++) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
  return 2 * count;
}

static const char encoding_table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Character code to 6-bit value; BASE64_INVALID for characters outside
// the alphabet.
static unsigned char* decoding_table = NULL;
enum { BASE64_INVALID = 0xFF };

void build_decoding_table() {
  if (decoding_table == NULL) {
    decoding_table = (unsigned char*)malloc(256);
    if (decoding_table == NULL) {
      return;
    }
  }
  memset(decoding_table, BASE64_INVALID, 256);
  for (int i = 0; i < 64; i++) {
    decoding_table[(unsigned char)encoding_table[i]] = (unsigned char)i;
  }
}

unsigned char* base64_decode(const char* data, size_t inputLength, size_t* outputLength) {
  if (decoding_table == NULL) {
    build_decoding_table();
    if (decoding_table == NULL) {
      return NULL;
    }
  }
  // An empty text decodes to nothing: null, like any text without data.
  if (data == NULL || outputLength == NULL || inputLength == 0 || inputLength % 4 != 0) {
    return NULL;
  }
  // A character outside the alphabet (and other than '=') makes the
  // whole text invalid rather than silently decoding to garbage.
  for (size_t i = 0; i < inputLength; i++) {
    unsigned char c = (unsigned char)data[i];
    if (c != '=' && decoding_table[c] == BASE64_INVALID) {
      return NULL;
    }
  }
  size_t length = inputLength / 4 * 3;
  if (data[inputLength - 1] == '=') length--;
  if (data[inputLength - 2] == '=') length--;
  *outputLength = length;
  unsigned char* decoded = (unsigned char*)malloc(length > 0 ? length : 1);
  if (decoded == NULL) {
    return NULL;
  }
  size_t out = 0;
  for (size_t i = 0; i < inputLength; i += 4) {
    uint32_t sextets[4];
    for (int k = 0; k < 4; k++) {
      unsigned char c = (unsigned char)data[i + k];
      sextets[k] = c == '=' ? 0 : decoding_table[c];
    }
    uint32_t triple = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6 | sextets[3];
    if (out < length) decoded[out++] = (unsigned char)(triple >> 16);
    if (out < length) decoded[out++] = (unsigned char)(triple >> 8);
    if (out < length) decoded[out++] = (unsigned char)triple;
  }
  return decoded;
}

void base64_cleanup() {
  free(decoding_table);
  decoding_table = NULL;
}
