/*
 * Keeps one transfer's byte count from its start through responses and data to its end, with a
 * percentage when the length is known.
 */
#include "mac/downloadlogic.h"

#include <math.h>

void startCount(DownloadCount* count) {
  count->bytesReceived = 0;
  count->expected = -1;
  count->isDone = false;
  count->finished = false;
}

void countResponse(DownloadCount* count, int64_t expectedLength) {
  count->bytesReceived = 0;
  count->expected = expectedLength;
}

bool countData(DownloadCount* count, uint64_t length, float* percent) {
  // 32-bit arithmetic, wrapping as the platform's integers do.
  count->bytesReceived = (int32_t)((uint32_t)count->bytesReceived + (uint32_t)length);
  if (count->expected == -1) return false;
  // 0 of 0 bytes gives NaN and 5 of 0 infinity, which both become 100; 50 of 200 gives 25.
  float value = (float)count->bytesReceived / (float)count->expected * 100.0f;
  *percent = (isnan(value) || value >= 100.0f) ? 100.0f : value;
  return true;
}

void endCount(DownloadCount* count, bool finished) {
  count->isDone = true;
  count->finished = finished;
}
