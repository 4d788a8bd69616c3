// A recording setProgress for tests that link the downloader on its own.
#pragma once

#include <vector>

std::vector<int> recordedProgress();
void clearRecordedProgress();
