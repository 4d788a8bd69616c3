/*
 * Builds the key and value list in place. No length is stored: each write finds the end again with
 * propsLen and then closes the list anew.
 */
#include "formats/propsbuffer.h"

#include <string.h>

int propsLen(const char* buffer) {
  int i = 0;
  while (buffer[i] != 0 || buffer[i + 1] != 0) i++;
  return i;
}

// Writes `text` at `at`, followed by the closing pair of 0x00 bytes.
static void writeClosed(PropsBuffer buffer, int at, const char* text, size_t length) {
  memcpy(buffer + at, text, length);
  buffer[at + length] = 0;
  buffer[at + length + 1] = 0;
}

void appendProp(PropsBuffer buffer, const char* text) {
  if (!text) text = "";
  int used = propsLen(buffer);
  // Keeps one 0x00 as separator: after "abc" used is 3, so the new text starts at 4.
  int at = used > 0 ? used + 1 : 0;
  size_t length = strlen(text);
  // An empty entry would only add zeros behind the closing pair, and propsLen would never see it.
  if (length == 0)
    writeClosed(buffer, at, "\x04", 1);
  else
    writeClosed(buffer, at, text, length);
}

void extendProp(PropsBuffer buffer, const char* text) {
  if (!text) text = "";
  writeClosed(buffer, propsLen(buffer), text, strlen(text));
}

static void addProperty(PropsBuffer buffer, const char* prefix, const char* name, const char* value) {
  appendProp(buffer, prefix);
  extendProp(buffer, name);
  appendProp(buffer, value);
}

void addStaticProperty(PropsBuffer buffer, const char* name, const char* value) {
  addProperty(buffer, "skstat_", name, value);
}

void addDynamicProperty(PropsBuffer buffer, const char* name, const char* value) {
  addProperty(buffer, "skdyna_", name, value);
}
