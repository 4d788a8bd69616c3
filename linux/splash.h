// The X11 splash window: the splash image with 20-pixel margins, a 1-pixel
// frame and an 18-pixel progress bar under it, drawn into a back buffer and
// copied to the window. The desktop-layer calls are in desktop/desktop.h;
// these are the Linux operations and state beyond them.
#pragma once

#include <X11/Xlib.h>
#include <pthread.h>

#include "desktop/desktop.h"

// Margin between the window's edge and the image, on all four sides.
enum { splashBuffer = 20 };

// ---- state (one splash per process) -------------------------------------

extern Display* disp;  // NULL when no display could be opened
extern Window win;
extern GC gc;
extern unsigned long white;
extern Visual* vis;
extern int depth;
extern XColor greyColour;  // "#D2D2D2", the frame
extern Pixmap double_buffer;
extern XImage* splashImage;  // NULL when the PNG could not be loaded
extern XImage* trackImage;
extern XImage* progressImage;
extern XImage* progressIndefiniteImage;
// Size of the splash image: 100 x 100 until configureSplash loads one.
extern unsigned long image_width;
extern unsigned long image_height;
extern int progressPercent;  // 0 at start, -100 after configureSplash
extern int currentFrame;     // stripe offset, 0..maxFrames
extern int maxFrames;
// Serialises every request to the server, and so drawing and the
// replacement of the back buffer. Never destroyed, so the threads may take
// it until the process ends.
extern pthread_mutex_t lock;
extern pthread_t splashThread;
extern pthread_t refreshThread;

// Results of read_png_file (linux/png2.h).
extern int color_type;
extern int bit_depth;
extern int number_of_passes;
extern unsigned char** row_pointers;

// ---- built-in bar images ------------------------------------------------
#include "desktop/bartiles.h"

// ---- operations ----------------------------------------------------------

// The display connection, opened (in Xlib's thread-safe mode) on first use.
Display* getDisplay();
// Draws the whole picture into the back buffer and copies it to the window.
void redraw();
// Fills image, of the bar image's width and height, from the bar image data.
void copyImageData(XImage* image, const unsigned char* data);
// Event thread: redraws on Expose, ends on DestroyNotify or when the
// display is lost.
void* splashProcessingThread(void*);
// Refresh thread: redraws every 30 ms until the display is lost.
void* refreshThreadWorker(void*);
