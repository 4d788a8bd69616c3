// Heap strings and small text helpers.
#include "core/text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

char* allocCopy(const char* text) {
  if (text == NULL) {
    return NULL;
  }
  size_t length = strlen(text);
  char* copy = (char*)malloc(length + 1);
  if (copy != NULL) {
    memcpy(copy, text, length + 1);
  }
  return copy;
}

char* allocSubstring(const char* text, int start, int count) {
  if (count < 0) {
    count = 0;
  }
  char* result = (char*)malloc((size_t)count + 1);
  if (result == NULL) {
    return NULL;
  }
  if (count > 0) {
    memcpy(result, text + start, (size_t)count);
  }
  result[count] = '\0';
  return result;
}

int indexOf(const char* text, char c, int n) {
  if (n <= 0) {
    return -1;
  }
  for (int i = 0; text[i] != '\0'; i++) {
    if (text[i] == c && --n == 0) {
      return i;
    }
  }
  return -1;
}

int lastIndexOf(const char* text, char c) {
  int found = -1;
  for (int i = 0; text[i] != '\0'; i++) {
    if (text[i] == c) {
      found = i;
    }
  }
  return found;
}

char* allocTempString(const char* first, const char* second) {
  size_t a = strlen(first);
  size_t b = strlen(second);
  char* result = (char*)malloc(a + b + 1);
  if (result == NULL) {
    return NULL;
  }
  memcpy(result, first, a);
  memcpy(result + a, second, b + 1);
  return result;
}

char* escapeSpaces(char* text, bool escape) {
  if (!escape) {
    return text;
  }
  size_t length = strlen(text);
  char* result = (char*)malloc(length * 2 + 1);
  if (result == NULL) {
    return NULL;
  }
  size_t out = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == ' ') {
      result[out++] = '\\';
    }
    result[out++] = text[i];
  }
  result[out] = '\0';
  return result;
}

char* quoteSpaciousString(const char* text) {
  size_t length = strlen(text);
  char* result = (char*)malloc(length + 3);
  if (result == NULL) {
    return NULL;
  }
  result[0] = '"';
  memcpy(result + 1, text, length);
  result[length + 1] = '"';
  result[length + 2] = '\0';
  return result;
}

char* quoteStringIfNecessary(char* text) {
  if (text[0] == '"') {
    return text;
  }
  return quoteSpaciousString(text);
}

void integerToA(int value, char* buffer) {
  // At most 7 characters and the NUL; longer numbers keep their first 7.
  snprintf(buffer, 8, "%d", value);
}

bool is32Bit() { return sizeof(void*) == 4; }
