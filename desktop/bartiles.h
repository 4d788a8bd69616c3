// The three built-in tiles of the progress bar, shared by the Linux and
// the macOS splash windows.
#pragma once

// 3-byte pixels blue, green, red; rows top to bottom, each padded with zero
// bytes to a multiple of 4.

extern const unsigned char track[];  // the bar's empty part
extern const int track_w, track_h;
extern const unsigned char progress_lightblue[];  // the filled part
extern const unsigned char* const progress;
extern const int progress_w, progress_h;
extern const unsigned char progress_lighblue_indefinite[];  // the stripes
extern const unsigned char* const progress_indefinite;
extern const int progress_indefinite_w, progress_indefinite_h;
