#include "splash_x.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <time.h>

#include "linux/splash.h"

Grab::Grab(Drawable drawable, int w, int h) : width(w), height(h) {
    image = XGetImage(disp, drawable, 0, 0, (unsigned int)w, (unsigned int)h, AllPlanes, ZPixmap);
}

Grab::~Grab() {
    if (image) XDestroyImage(image);
}

unsigned long Grab::at(int x, int y) const { return XGetPixel(image, x, y) & 0xFFFFFFul; }

void windowSize(int* width, int* height) {
    Window root;
    int x, y;
    unsigned int w = 0, h = 0, border, depthBits;
    XGetGeometry(disp, win, &root, &x, &y, &w, &h, &border, &depthBits);
    *width = (int)w;
    *height = (int)h;
}

unsigned long barColour(const unsigned char* data, int width, int x, int y) {
    // Rows are padded to multiples of four bytes: width 5 gives (15 + 3) / 4 * 4 = 16.
    int stride = (3 * width + 3) / 4 * 4;
    const unsigned char* p = data + y * stride + 3 * x;
    // Pixels are stored blue first.
    return (unsigned long)p[2] << 16 | (unsigned long)p[1] << 8 | p[0];
}

int threadCount() {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') n++;
    closedir(dir);
    return n;
}

void sleepMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}
