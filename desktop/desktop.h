// The desktop layer: the splash window with its progress bar, and downloads.
// One implementation per platform; the start-up flow calls only these.
#pragma once

// Progress values: -100 no bar, -1 moving stripes, 0..100 a percentage.
// Values below -100 count as 0, above 100 as 100.
enum { PROGRESS_NONE = -100, PROGRESS_INDETERMINATE = -1 };

void init();
void configureSplash(char* path);
void showSplash();
void hideSplash();
void setProgress(int value);
void hideProgress();
void cleanup();
// Fetches url into file, blocking; true when the transfer completed
// (the HTTP status is not examined).
bool downloadFile(char* url, char* file);
