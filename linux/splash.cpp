#include "linux/splash.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "desktop/splashlimit.h"
#include "linux/png2.h"
#include "linux/xlibapi.h"

// Height of the three bar images; the window grows by it for a bar.
static const int barHeight = 18;
// Horizontal inset of the bar: it spans the whole width.
static const int scrollbar_padding_from_edges = 0;

Display* disp = NULL;
Window win = 0;
GC gc = NULL;
unsigned long white = 0;
Visual* vis = NULL;
int depth = 0;
XColor greyColour;
Pixmap double_buffer = 0;
XImage* splashImage = NULL;
XImage* trackImage = NULL;
XImage* progressImage = NULL;
XImage* progressIndefiniteImage = NULL;
// The image size before configureSplash, and the window's without an image
// it refuses.
static const unsigned long defaultImageSide = 100;
unsigned long image_width = defaultImageSide;
unsigned long image_height = defaultImageSide;
int progressPercent = 0;
int currentFrame = 0;
int maxFrames = 10;
// Statically initialised (default attributes) and never destroyed: the
// event and refresh threads run until the process ends and may take it at
// any time, also after cleanup.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t splashThread;
pthread_t refreshThread;

int color_type = 0;
int bit_depth = 0;
int number_of_passes = 0;
unsigned char** row_pointers = NULL;

static bool threadModeTried = false;
static bool eventThreadRunning = false;
static bool refreshThreadRunning = false;

// ---- operations ----------------------------------------------------------

// X errors reported on standard error before they are only counted: the
// refresh thread would repeat a failing request every 30 ms.
static const int reportedXErrorLimit = 10;
static int xErrorCount = 0;

// An X protocol error (a request the server refuses) must not end the
// wrapper, as Xlib's default handler would: the start-up goes on, at worst
// with a window that lacks a part.
static int reportXError(Display* display, XErrorEvent* event) {
    xErrorCount++;
    if (xErrorCount <= reportedXErrorLimit) {
        char text[256];
        xlib.XGetErrorText(display, event->error_code, text, sizeof text);
        fprintf(stderr, "[Splash] X error ignored: %s (request %d.%d)\n", text, (int)event->request_code,
                (int)event->minor_code);
        if (xErrorCount == reportedXErrorLimit) fprintf(stderr, "[Splash] Further X errors are not shown\n");
        fflush(stderr);
    }
    return 0;
}

// The value of DISPLAY for the messages; "(null)" when it is unset, so
// that printf never gets a null string.
static const char* displayName() {
    const char* name = getenv("DISPLAY");
    return name ? name : "(null)";
}

// ---- a lost display ------------------------------------------------------
//
// When the connection breaks (the server ends or goes away), Xlib calls its
// I/O error handler, and its default one ends the process from whichever
// thread met the error. A lost window is no reason to end an install: every
// request to the server is made inside withDisplay, which holds `lock`, so
// one thread at a time talks to the server, and our handler jumps back out
// of Xlib to that call. The display then counts as lost and the layer goes
// on as without a display: nothing more is sent to the server (what Xlib
// holds of the broken connection is never touched again), the event and
// refresh threads end, and every later call prints its message and does
// nothing.

static bool displayLost = false;  // under lock
static jmp_buf recovery;
static bool recoveryArmed = false;  // under lock: a withDisplay call is running work
static pthread_t recoveryThread;

static int leaveLostDisplay(Display*) {
    // Only the thread inside withDisplay talks to the server; it holds the
    // lock, so these are its own values.
    if (recoveryArmed && pthread_equal(recoveryThread, pthread_self())) longjmp(recovery, 1);
    // A request made elsewhere (none is): Xlib's exit is all that is left.
    return 0;
}

// Runs work(arg) holding `lock`, as the one thread talking to the server.
// False when the display is lost, before or during work: work was not run,
// or was cut short inside Xlib.
static bool withDisplay(void (*work)(void*), void* arg) {
    pthread_mutex_lock(&lock);
    if (!displayLost) {
        recoveryThread = pthread_self();
        recoveryArmed = true;
        if (setjmp(recovery) == 0) {
            work(arg);
        } else {
            displayLost = true;
            fprintf(stderr, "[Splash] Lost the connection to display %s: going on without a window\n",
                    displayName());
            fflush(stderr);
        }
        recoveryArmed = false;
    }
    bool alive = !displayLost;
    pthread_mutex_unlock(&lock);
    return alive;
}

// True while a display is open and not lost.
static bool displayUsable() {
    if (!disp) return false;
    pthread_mutex_lock(&lock);
    bool usable = !displayLost;
    pthread_mutex_unlock(&lock);
    return usable;
}

Display* getDisplay() {
    if (disp) return disp;
    // Without a display name no connection can be made: libX11 is not
    // even loaded then, so a run without a window never loads it.
    const char* name = getenv("DISPLAY");
    if (!name || !name[0] || !loadXlib()) return NULL;
    if (!threadModeTried) {
        threadModeTried = true;
        if (!xlib.XInitThreads()) printf("Warning: XInitThread failed!\n");
        xlib.XSetIOErrorHandler(leaveLostDisplay);
    }
    disp = xlib.XOpenDisplay(NULL);
    return disp;
}

void copyImageData(XImage* image, const unsigned char* data) {
    int stride = (3 * image->width + 3) / 4 * 4;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            const unsigned char* p = data + y * stride + 3 * x;
            unsigned long pixel = (255ul << 24) | ((unsigned long)p[2] << 16) | ((unsigned long)p[1] << 8) | p[0];
            XPutPixel(image, x, y, pixel);
        }
    }
}

// A server-format copy of a built-in bar image, or NULL after printing
// failureMessage.
static XImage* makeBarImage(const unsigned char* data, int width, int height, const char* failureMessage) {
    XImage* image = xlib.XCreateImage(disp, vis, (unsigned int)depth, ZPixmap, 0, NULL, (unsigned int)width,
                                 (unsigned int)height, 32, 0);
    if (image) {
        image->data = (char*)malloc((size_t)height * (size_t)image->bytes_per_line);
        if (!image->data) {
            XDestroyImage(image);
            image = NULL;
        }
    }
    if (!image) {
        printf("%s\n", failureMessage);
        return NULL;
    }
    copyImageData(image, data);
    return image;
}

static void makeWindow(void*);

void init() {
    printf("[Splash] init()\n");
    if (disp) return;
    printf("[Splash] Connecting to display %s\n", displayName());
    if (!getDisplay()) {
        fprintf(stderr, "[Splash] Can't open display %s\n", displayName());
        return;
    }
    printf("[Splash] Initialising X connection...\n");
    xlib.XSetErrorHandler(reportXError);
    withDisplay(makeWindow, NULL);
}

// init's requests: the hidden window, its graphics context, the bar images
// and the frame colour.
static void makeWindow(void*) {
    int screen = DefaultScreen(disp);
    Window root = RootWindow(disp, screen);
    vis = DefaultVisual(disp, screen);
    depth = DefaultDepth(disp, screen);
    white = WhitePixel(disp, screen);
    win = xlib.XCreateSimpleWindow(disp, root, 200, 200, (unsigned int)image_width, (unsigned int)image_height, 0,
                              white, white);
    xlib.XSelectInput(disp, win, ExposureMask | StructureNotifyMask);
    xorg_initialize(disp, win, depth, vis);

    Atom windowType = xlib.XInternAtom(disp, "_NET_WM_WINDOW_TYPE", False);
    Atom splashType = xlib.XInternAtom(disp, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    xlib.XChangeProperty(disp, win, windowType, XA_ATOM, 32, PropModeReplace, (unsigned char*)&splashType, 1);

    gc = xlib.XCreateGC(disp, win, 0, NULL);

    progressImage = makeBarImage(progress, progress_w, progress_h,
                                 "[Splash] Failed to create XImage for progressImage");
    progressIndefiniteImage = makeBarImage(progress_indefinite, progress_indefinite_w, progress_indefinite_h,
                                           "[Splash] Failed to create XImage for progressIndefiniteImage");
    maxFrames = progress_indefinite_w;
    trackImage = makeBarImage(track, track_w, track_h, "[Splash] Failed to create XImage for trackImage");

    Colormap colours = DefaultColormap(disp, 0);
    xlib.XParseColor(disp, colours, "#D2D2D2", &greyColour);
    xlib.XAllocColor(disp, colours, &greyColour);
}

// Creates the back buffer for a window of width x height; call under lock.
static void replaceBackBuffer(unsigned long width, unsigned long height) {
    if (double_buffer) xlib.XFreePixmap(disp, double_buffer);
    double_buffer = xlib.XCreatePixmap(disp, win, (unsigned int)width, (unsigned int)height, (unsigned int)depth);
}

// Resizes the window to the size that *size holds (width, height) and
// gives it a back buffer of that size.
static void resizeWindow(void* size) {
    const unsigned long* side = (const unsigned long*)size;
    xlib.XResizeWindow(disp, win, (unsigned int)side[0], (unsigned int)side[1]);
    replaceBackBuffer(side[0], side[1]);
}

// configureSplash's window change: the image loaded (or none) takes the
// place of the one before.
struct NewImage {
    XImage* image;
    unsigned long width, height;
};

static void takeImage(void* arg) {
    NewImage* loaded = (NewImage*)arg;
    if (splashImage) XDestroyImage(splashImage);
    splashImage = loaded->image;
    loaded->image = NULL;
    image_width = loaded->width;
    image_height = loaded->height;
    unsigned long size[2] = {loaded->width + 2 * splashBuffer, loaded->height + 2 * splashBuffer};
    resizeWindow(size);
}

void configureSplash(char* path) {
    printf("[Splash] configureSplash with URL %s\n", path);
    if (!displayUsable()) return;
    unsigned long width = image_width, height = image_height;
    // The image is made on this side of the connection alone.
    XImage* loaded = xorg_load_image_from_png(path, &width, &height);
    if (splashTooLarge(width, height)) {
        // The loader refused it; the window takes the default image size.
        printSplashTooLarge(width, height);
        if (loaded) XDestroyImage(loaded);
        loaded = NULL;
        width = defaultImageSide;
        height = defaultImageSide;
    }

    NewImage change = {loaded, width, height};
    bool alive = withDisplay(takeImage, &change);
    if (change.image) XDestroyImage(change.image);  // the display was lost first
    if (!alive) return;

    printf("[Splash] Got image of size: %u x %u\n", (unsigned int)width, (unsigned int)height);
    setProgress(PROGRESS_NONE);
}

// setProgress's state change: the value that *value holds.
static void storeProgress(void* value) {
    if (progressPercent == PROGRESS_NONE) {
        unsigned long size[2] = {image_width + 2 * splashBuffer, image_height + 2 * splashBuffer + barHeight};
        resizeWindow(size);
    }
    progressPercent = *(int*)value;
}

void setProgress(int value) {
    int v = value < PROGRESS_NONE ? 0 : value > 100 ? 100 : value;
    if (v == progressPercent || !disp) return;
    if (withDisplay(storeProgress, &v)) redraw();
}

static void removeBar(void*) {
    if (progressPercent != PROGRESS_NONE) {
        unsigned long size[2] = {image_width + 2 * splashBuffer, image_height + 2 * splashBuffer};
        resizeWindow(size);
    }
    progressPercent = PROGRESS_NONE;
}

void hideProgress() {
    printf("[Splash] hideProgress()\n");
    if (!disp) return;
    if (withDisplay(removeBar, NULL)) redraw();
}

// Puts tile at (x, y) of the back buffer, cut to the columns left..right-1.
static void putTile(XImage* tile, int x, int y, int left, int right) {
    if (!tile) return;  // a bar image that could not be made leaves its part white
    int from = x < left ? left - x : 0;
    int to = x + tile->width > right ? right - x : tile->width;
    if (to > from)
        xlib.XPutImage(disp, double_buffer, gc, tile, from, 0, x + from, y, (unsigned int)(to - from),
                  (unsigned int)tile->height);
}

// redraw's requests.
static void drawPicture(void*) {
    if (!double_buffer) return;  // nothing to draw into before configureSplash
    int W = (int)(image_width + 2 * splashBuffer);
    int H = (int)(image_height + 2 * splashBuffer + barHeight);

    xlib.XSetForeground(disp, gc, white);
    xlib.XFillRectangle(disp, double_buffer, gc, 0, 0, (unsigned int)W, (unsigned int)H);
    // Without a splash image its area stays white.
    if (splashImage)
        xlib.XPutImage(disp, double_buffer, gc, splashImage, 0, 0, splashBuffer, splashBuffer,
                  (unsigned int)image_width, (unsigned int)image_height);

    int frameHeight = progressPercent == PROGRESS_NONE ? H - barHeight : H;
    xlib.XSetForeground(disp, gc, greyColour.pixel);
    xlib.XDrawRectangle(disp, double_buffer, gc, 0, 0, (unsigned int)(W - 1), (unsigned int)(frameHeight - 1));

    int barTop = H - barHeight;
    int left = scrollbar_padding_from_edges;
    int right = W - scrollbar_padding_from_edges;
    if (progressPercent >= 0 && progressPercent <= 100) {
        int fillEnd = progressPercent == 100 ? right : left + (right - left) * progressPercent / 100;
        // Each tile overlaps the last column of the one before.
        for (int x = left; x < fillEnd; x += progress_w - 1) putTile(progressImage, x, barTop, left, right);
        for (int x = fillEnd; x < right; x += track_w - 1) putTile(trackImage, x, barTop, left, right);
    } else if (progressPercent == PROGRESS_INDETERMINATE) {
        currentFrame++;
        if (currentFrame > maxFrames) currentFrame = 0;
        for (int x = left + currentFrame - progress_indefinite_w; x < right; x += progress_indefinite_w)
            putTile(progressIndefiniteImage, x, barTop, left, right);
    }

    xlib.XCopyArea(disp, double_buffer, win, gc, 0, 0, (unsigned int)W, (unsigned int)H, 0, 0);
    xlib.XFlush(disp);
}

void redraw() {
    if (!disp) return;
    withDisplay(drawPicture, NULL);
}

// What the event thread found in the queue.
enum { sawExpose = 1, sawDestroy = 2 };

// Takes every queued event, never waiting for one: a wait inside Xlib would
// keep the lock from the other threads.
static void takeEvents(void* seen) {
    while (xlib.XPending(disp) > 0) {
        XEvent event;
        xlib.XNextEvent(disp, &event);
        if (event.type == Expose)
            *(int*)seen |= sawExpose;
        else if (event.type == DestroyNotify)
            *(int*)seen |= sawDestroy;
    }
}

void* splashProcessingThread(void*) {
    // The connection's socket, watched without the lock; read once, while
    // the display is certainly open.
    int fd = ConnectionNumber(disp);
    for (;;) {
        struct pollfd readable = {fd, POLLIN, 0};
        poll(&readable, 1, 100);
        int seen = 0;
        if (!withDisplay(takeEvents, &seen) || (seen & sawDestroy)) break;
        if (seen & sawExpose) redraw();
    }
    return NULL;
}

void* refreshThreadWorker(void*) {
    struct timespec period = {0, 30000000};
    while (withDisplay(drawPicture, NULL)) nanosleep(&period, NULL);
    return NULL;
}

static void mapWindow(void*) {
    xlib.XMapWindow(disp, win);
    xlib.XFlush(disp);
}

void showSplash() {
    printf("[Splash] showSplash()\n");
    if (!disp || !withDisplay(mapWindow, NULL)) return;
    printf("[Splash] Creating splash thread\n");
    fflush(stdout);
    if (!eventThreadRunning) eventThreadRunning = pthread_create(&splashThread, NULL, splashProcessingThread, NULL) == 0;
    if (!refreshThreadRunning) refreshThreadRunning = pthread_create(&refreshThread, NULL, refreshThreadWorker, NULL) == 0;
}

static void unmapWindow(void*) {
    xlib.XUnmapWindow(disp, win);
    xlib.XFlush(disp);
}

void hideSplash() {
    printf("[Splash] hideSplash()\n");
    if (!disp) return;
    withDisplay(unmapWindow, NULL);
}

static void flushRequests(void*) { xlib.XFlush(disp); }

// The lock is not destroyed here: the event and refresh threads keep the
// window drawn until the process ends and still take it. What is left to
// do is to get every request to the server before the Java side starts.
void cleanup() {
    if (!disp) return;
    withDisplay(flushRequests, NULL);
}
