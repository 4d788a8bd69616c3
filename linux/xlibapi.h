// libX11, loaded when the splash first needs it, so that a run without a
// window never loads it and a machine without it still runs every path
// that needs none. The library's functions are taken by name into `xlib`
// and called as xlib.XOpenDisplay(...); its types, macros and the
// functions that Xlib reaches through an image's own table (XPutPixel,
// XDestroyImage) come from the headers as usual.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Every libX11 function the desktop layer calls.
#define XLIB_FUNCTIONS(F)                                                                              \
  F(XInitThreads) F(XOpenDisplay) F(XCloseDisplay) F(XSetErrorHandler) F(XSetIOErrorHandler)           \
  F(XGetErrorText) F(XFlush) F(XSync) F(XPending) F(XNextEvent) F(XCreateSimpleWindow) F(XSelectInput) \
  F(XMapWindow) F(XUnmapWindow) F(XResizeWindow) F(XInternAtom) F(XChangeProperty) F(XCreateGC)       \
  F(XFreeGC) F(XSetForeground) F(XSetBackground) F(XCreatePixmap) F(XFreePixmap) F(XCreateImage)      \
  F(XPutImage) F(XCopyArea) F(XFillRectangle) F(XDrawRectangle) F(XParseColor) F(XAllocColor)

#define XLIB_MEMBER(name) decltype(&::name) name;
struct XlibFunctions {
  XLIB_FUNCTIONS(XLIB_MEMBER)
};
#undef XLIB_MEMBER

// Filled by loadXlib; all null until it has succeeded.
extern XlibFunctions xlib;

// Loads libX11 and takes every function above, on the first call only.
// True when all of them are at hand. When the library or one of its
// functions is missing, the first call prints one line on standard error
// and this and every later call return false.
bool loadXlib();

// The file that loadXlib opens: "libX11.so.6" unless set before the first
// call (tests name one that does not exist).
void setXlibFileName(const char* name);
