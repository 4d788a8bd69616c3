// Reading the splash window back from the X server in the splash tests.
#pragma once

// GoogleTest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "tests/support/capture.h"

// A drawable's content, fetched with XGetImage.
struct Grab {
    XImage* image = nullptr;
    int width = 0, height = 0;
    Grab(Drawable drawable, int w, int h);
    ~Grab();
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;
    // Red, green and blue as 0xRRGGBB.
    unsigned long at(int x, int y) const;
};

// Current size of the splash window.
void windowSize(int* width, int* height);

// Colour 0xRRGGBB of pixel (x, y) of a built-in bar image (stride padded to 4).
unsigned long barColour(const unsigned char* data, int width, int x, int y);

// Threads of this process (the entries of /proc/self/task).
int threadCount();
// Sleeps for ms milliseconds.
void sleepMs(long ms);
