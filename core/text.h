// Heap strings and small text helpers.
#pragma once

char* allocCopy(const char* text);
char* allocSubstring(const char* text, int start, int count);
int indexOf(const char* text, char c, int n);
int lastIndexOf(const char* text, char c);
char* allocTempString(const char* first, const char* second);
char* escapeSpaces(char* text, bool escape);
char* quoteSpaciousString(const char* text);
char* quoteStringIfNecessary(char* text);
// Decimal into a buffer of at least 8 bytes; at most 7 characters are kept.
void integerToA(int value, char* buffer);
bool is32Bit();
