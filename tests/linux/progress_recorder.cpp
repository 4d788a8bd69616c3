// Stands in for the splash window's setProgress in the download tests and
// keeps every value that reaches it.
#include "progress_recorder.h"

#include <mutex>

#include "desktop/desktop.h"

static std::mutex recorderMutex;
static std::vector<int> recorded;

void setProgress(int value) {
  std::lock_guard<std::mutex> guard(recorderMutex);
  recorded.push_back(value);
}

std::vector<int> recordedProgress() {
  std::lock_guard<std::mutex> guard(recorderMutex);
  return recorded;
}

void clearRecordedProgress() {
  std::lock_guard<std::mutex> guard(recorderMutex);
  recorded.clear();
}
