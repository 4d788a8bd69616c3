// The wall clock in milliseconds, and sleeping.
#include "core/clock.h"

#include <errno.h>
#include <sys/time.h>
#include <time.h>

int64_t systemTimeMillis() {
  struct timeval tv;
  if (gettimeofday(&tv, NULL) != 0) {
    return 0;
  }
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

long getCurrentTimeMillis() {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return 0;
  }
  // Unsigned arithmetic in the width of a long: on i386 this wraps modulo
  // 2^32 without signed overflow and keeps the low 32 bits of the clock.
  unsigned long seconds = (unsigned long)ts.tv_sec;
  unsigned long millis = seconds * 1000UL + (unsigned long)(ts.tv_nsec / 1000000);
  return (long)millis;
}

int getJustMillis() {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return 0;
  }
  return (int)(ts.tv_nsec / 1000000);
}

void millisleep(long millis) {
  if (millis <= 0) {
    return;
  }
  struct timespec wanted;
  wanted.tv_sec = millis / 1000;
  wanted.tv_nsec = (millis % 1000) * 1000000L;
  struct timespec left;
  // A signal cuts a sleep short; sleep on for what is left.
  while (nanosleep(&wanted, &left) != 0 && errno == EINTR) {
    wanted = left;
  }
}
