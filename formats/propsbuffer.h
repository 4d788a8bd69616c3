// The property buffer: NUL-terminated texts that alternate key and value and
// end with a second NUL. Its used bytes become the launch properties file.
#pragma once

// A zero-filled block whose capacity its creator chooses; no operation
// checks it, so the caller must leave room for the used length, the new
// text and two 0x00 bytes.
typedef char* PropsBuffer;

// Capacity of the block the tail reader creates.
enum { PROPS_BUFFER_SIZE = 200000 };

// Offset of the first 0x00 that is directly followed by another 0x00.
int propsLen(const char* buffer);
// Adds a new entry; an empty (or NULL) text is stored as the single byte 0x04.
void appendProp(PropsBuffer buffer, const char* text);
// Lengthens the last entry by `text` (an empty text changes nothing).
void extendProp(PropsBuffer buffer, const char* text);
// Key "skstat_" + name, then the value.
void addStaticProperty(PropsBuffer buffer, const char* name, const char* value);
// Key "skdyna_" + name, then the value.
void addDynamicProperty(PropsBuffer buffer, const char* name, const char* value);
