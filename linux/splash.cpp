#include "linux/splash.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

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

Display* getDisplay() {
    if (disp) return disp;
    // Without a display name no connection can be made: libX11 is not
    // even loaded then, so a run without a window never loads it.
    const char* name = getenv("DISPLAY");
    if (!name || !name[0] || !loadXlib()) return NULL;
    if (!threadModeTried) {
        threadModeTried = true;
        if (!xlib.XInitThreads()) printf("Warning: XInitThread failed!\n");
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

void configureSplash(char* path) {
    printf("[Splash] configureSplash with URL %s\n", path);
    if (!disp) return;
    unsigned long width = image_width, height = image_height;
    XImage* loaded = xorg_load_image_from_png(path, &width, &height);
    if (width > maxSplashSide || height > maxSplashSide) {
        // The loader refused it; the window takes the default image size.
        printf("[Splash] Splash image of %lu x %lu is too large (at most %d x %d); showing the window without "
               "an image\n",
               width, height, (int)maxSplashSide, (int)maxSplashSide);
        if (loaded) XDestroyImage(loaded);
        loaded = NULL;
        width = defaultImageSide;
        height = defaultImageSide;
    }

    pthread_mutex_lock(&lock);
    if (splashImage) XDestroyImage(splashImage);
    splashImage = loaded;
    image_width = width;
    image_height = height;
    xlib.XResizeWindow(disp, win, (unsigned int)(width + 2 * splashBuffer), (unsigned int)(height + 2 * splashBuffer));
    replaceBackBuffer(width + 2 * splashBuffer, height + 2 * splashBuffer);
    pthread_mutex_unlock(&lock);

    printf("[Splash] Got image of size: %u x %u\n", (unsigned int)width, (unsigned int)height);
    setProgress(PROGRESS_NONE);
}

void setProgress(int value) {
    int v = value < PROGRESS_NONE ? 0 : value > 100 ? 100 : value;
    if (v == progressPercent || !disp) return;
    pthread_mutex_lock(&lock);
    if (progressPercent == PROGRESS_NONE) {
        unsigned long width = image_width + 2 * splashBuffer;
        unsigned long height = image_height + 2 * splashBuffer + barHeight;
        xlib.XResizeWindow(disp, win, (unsigned int)width, (unsigned int)height);
        replaceBackBuffer(width, height);
    }
    progressPercent = v;
    pthread_mutex_unlock(&lock);
    redraw();
}

void hideProgress() {
    printf("[Splash] hideProgress()\n");
    if (!disp) return;
    pthread_mutex_lock(&lock);
    if (progressPercent != PROGRESS_NONE) {
        unsigned long width = image_width + 2 * splashBuffer;
        unsigned long height = image_height + 2 * splashBuffer;
        xlib.XResizeWindow(disp, win, (unsigned int)width, (unsigned int)height);
        replaceBackBuffer(width, height);
    }
    progressPercent = PROGRESS_NONE;
    pthread_mutex_unlock(&lock);
    redraw();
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

void redraw() {
    if (!disp) return;
    pthread_mutex_lock(&lock);
    if (!double_buffer) {  // nothing to draw into before configureSplash
        pthread_mutex_unlock(&lock);
        return;
    }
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
    pthread_mutex_unlock(&lock);
}

void* splashProcessingThread(void*) {
    XEvent event;
    for (;;) {
        xlib.XNextEvent(disp, &event);
        if (event.type == Expose)
            redraw();
        else if (event.type == DestroyNotify)
            break;
    }
    return NULL;
}

void* refreshThreadWorker(void*) {
    struct timespec period = {0, 30000000};
    for (;;) {
        redraw();
        nanosleep(&period, NULL);
    }
    return NULL;
}

void showSplash() {
    printf("[Splash] showSplash()\n");
    if (!disp) return;
    xlib.XMapWindow(disp, win);
    xlib.XFlush(disp);
    printf("[Splash] Creating splash thread\n");
    fflush(stdout);
    if (!eventThreadRunning) eventThreadRunning = pthread_create(&splashThread, NULL, splashProcessingThread, NULL) == 0;
    if (!refreshThreadRunning) refreshThreadRunning = pthread_create(&refreshThread, NULL, refreshThreadWorker, NULL) == 0;
}

void hideSplash() {
    printf("[Splash] hideSplash()\n");
    if (!disp) return;
    xlib.XUnmapWindow(disp, win);
    xlib.XFlush(disp);
}

// The lock is not destroyed here: the event and refresh threads keep the
// window drawn until the process ends and still take it. What is left to
// do is to get every request to the server before the Java side starts.
void cleanup() {
    if (!disp) return;
    pthread_mutex_lock(&lock);
    xlib.XFlush(disp);
    pthread_mutex_unlock(&lock);
}
