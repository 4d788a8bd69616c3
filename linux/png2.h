// PNG loader of the splash window: turns a PNG file into an X11 image in
// the server's pixel format (8-bit R, G, B, A per pixel; below depth 32
// the transparent parts are blended over white).
#pragma once

#include <X11/Xlib.h>

#include "desktop/splashlimit.h"  // maxSplashSide

// The loader's context, set by xorg_initialize.
struct XorgContext {
    Display* display;
    unsigned long drawable;
    Visual* visual;
    int depth;
    GC gc;  // made for a 1x1 pixmap of `depth`; used by xorg_load_pixmap_from_png
};

extern XorgContext* xorg;

// Makes a new context for these values and stores it in `xorg`. Returns 1,
// or 0 when libX11 cannot be loaded (see linux/xlibapi.h).
int xorg_initialize(Display* display, unsigned long drawable, int depth, Visual* visual);
// Frees the context's graphics context, closes its display and frees it.
void xorg_release();

// Loads the PNG at path into a new ZPixmap image of the context's visual
// and depth (the caller owns it). The PNG's size is stored through width
// and height as soon as the header is read, so a later failure leaves
// them changed. NULL when the file cannot be read as a PNG, its header
// gives a side larger than maxSplashSide (refused before anything is
// allocated) or the image cannot be made.
XImage* xorg_load_image_from_png(const char* path, unsigned long* width, unsigned long* height);
// The same image put into a new pixmap of the context's depth on a white
// ground; 0 when the image cannot be loaded.
Pixmap xorg_load_pixmap_from_png(const char* path, unsigned long* width, unsigned long* height);

// value with the order of its 32 bits reversed.
unsigned int revbits(unsigned int value);

// Whole-image reader: fills the splash's image_width, image_height,
// color_type, bit_depth, number_of_passes and row_pointers (one new
// buffer per row, as libpng delivers it). Any failure ends the process
// through abort_.
void read_png_file(char* path);
// Prints the formatted message and a newline on standard error and aborts.
void abort_(const char* format, ...) __attribute__((format(printf, 1, 2), noreturn));
