#include "mac/shelllogic.h"

#include <stdlib.h>
#include <string.h>

void storeRequestedURL(char** slot, const char* text) {
  size_t length = strlen(text);
  char* copy = (char*)malloc(length + 1);
  memcpy(copy, text, length + 1);
  // Release pairs with the acquire load, so a thread that sees the pointer sees the copied bytes
  // too.
  __atomic_store_n(slot, copy, __ATOMIC_RELEASE);
}

char* loadRequestedURL(char** slot) {
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

char* allocMenuTitle(const char* title, const char* name) {
  if (!name) name = "(null)";
  size_t nameLength = strlen(name);
  // Every "%@" (2 bytes) can grow to nameLength bytes.
  size_t room = strlen(title) + 1;
  // "Quit %@" with the name "App" gets 8 + 3 = 11 bytes and uses 9 of them.
  for (const char* p = strstr(title, "%@"); p; p = strstr(p + 2, "%@")) room += nameLength;
  char* out = (char*)malloc(room);
  size_t n = 0;
  for (const char* p = title; *p;) {
    if (p[0] == '%' && p[1] == '@') {
      memcpy(out + n, name, nameLength);
      n += nameLength;
      p += 2;
    } else if (p[0] == '%' && p[1] == '%') {
      out[n++] = '%';
      p += 2;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = '\0';
  return out;
}

const AppMenuEntry appMenuEntries[] = {
    {"About %@", "orderFrontStandardAboutPanel:", "", false},
    {NULL, NULL, NULL, false},
    {"Hide %@", "hide:", "h", false},
    {"Hide Others", "hideOtherApplications:", "h", true},
    {"Show All", "unhideAllApplications:", "", false},
    {NULL, NULL, NULL, false},
    {"Quit %@", "terminate:", "q", false},
};
const int appMenuEntryCount = (int)(sizeof appMenuEntries / sizeof appMenuEntries[0]);
