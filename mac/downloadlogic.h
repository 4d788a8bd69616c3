// The Cocoa-free part of the macOS downloader: the byte count of one
// transfer, its progress figure and its end.
#pragma once

#include <stdint.h>

struct DownloadCount {
  int32_t bytesReceived;  // since the last response (32-bit, wraps)
  int64_t expected;       // the last response's expected length, -1 for none
  bool isDone;            // ended, finished or failed
  bool finished;          // ended through the platform's finish report
};

// A transfer about to start: no count, not done.
void startCount(DownloadCount* count);
// A response: the count starts again at 0.
void countResponse(DownloadCount* count, int64_t expectedLength);
// A data report of length bytes. True when the progress is a percentage,
// which is then in *percent (single precision, 100 when it would reach or
// pass 100 or is not a number); false when the response gave no length
// (the running total is bytesReceived).
bool countData(DownloadCount* count, uint64_t length, float* percent);
// The end of the transfer.
void endCount(DownloadCount* count, bool finished);
