// The wall clock in milliseconds, and sleeping.
#pragma once

#include <stdint.h>

int64_t systemTimeMillis();
// Milliseconds since the epoch in a `long` (wraps modulo 2^32 on i386).
long getCurrentTimeMillis();
int getJustMillis();
void millisleep(long millis);
