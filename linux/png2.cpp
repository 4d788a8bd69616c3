#include "linux/png2.h"

#include <X11/Xutil.h>
#include <png.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "linux/splash.h"
#include "linux/xlibapi.h"

XorgContext* xorg = NULL;

int xorg_initialize(Display* display, unsigned long drawable, int depth, Visual* visual) {
    if (!loadXlib()) return 0;  // a display of the caller's own, but no libX11 here
    XorgContext* context = (XorgContext*)calloc(1, sizeof(XorgContext));
    if (!context) return 0;
    context->display = display;
    context->drawable = drawable;
    context->visual = visual;
    context->depth = depth;
    Pixmap scratch = xlib.XCreatePixmap(display, drawable, 1, 1, depth);
    // A GC fits any drawable of the same screen and depth, so it outlives the scratch pixmap it
    // was made from. Taking depth from the argument makes it match the pixmaps drawn later, even
    // if drawable has another depth.
    context->gc = xlib.XCreateGC(display, scratch, 0, NULL);
    xlib.XFreePixmap(display, scratch);
    // A context made earlier is replaced; its display stays open, since the
    // new one may well share it.
    if (xorg) {
        xlib.XFreeGC(xorg->display, xorg->gc);
        free(xorg);
    }
    xorg = context;
    return 1;
}

// The display closed here is the caller's own pointer from xorg_initialize, so no other holder may
// use it afterwards. The GC goes first because freeing it needs the open connection. A second call
// finds xorg NULL and does nothing.
void xorg_release() {
    if (!xorg) return;
    xlib.XFreeGC(xorg->display, xorg->gc);
    xlib.XCloseDisplay(xorg->display);
    free(xorg);
    xorg = NULL;
}

// Moves the lowest bit of value into result on each of 32 rounds, so the first bit taken ends up
// highest: 1 gives 0x80000000 and 6 gives 0x60000000.
unsigned int revbits(unsigned int value) {
    unsigned int result = 0;
    for (int i = 0; i < 32; i++) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

// Asks libpng for 8-bit R, G, B, A samples whatever the file holds.
static void requestRgba(png_structp png, png_infop info) {
    int colorType = png_get_color_type(png, info);
    int depthBits = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        if (depthBits < 8) png_set_packing(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (colorType == PNG_COLOR_TYPE_GRAY && depthBits < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_RGB) printf("[HttpDownloader] RGB Image found\n");
    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) printf("[HttpDownloader] RGB - ALPHA Image found\n");
    if (depthBits == 16) png_set_strip_16(png);
    bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns) png_set_tRNS_to_alpha(png);
    // Types without alpha of their own get an opaque 255 as fourth byte. Together with the tRNS
    // case this makes every pixel four bytes, which convertRow's indexing relies on.
    if (!hasTrns && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE ||
                     colorType == PNG_COLOR_TYPE_GRAY))
        png_set_filler(png, 255, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must follow all the transformations: from here png_get_rowbytes reports the converted size,
    // for example 40 bytes instead of 30 for ten 8-bit RGB pixels.
    png_read_update_info(png, info);
}

// One colour channel blended over white with coverage m (below depth 32):
// the covered part in single precision, the white part in double, the sum
// truncated. The stores through volatile make i386's x87 unit round to
// those precisions instead of keeping its wider registers.
static unsigned long overWhite(unsigned int channel, float m) {
    volatile float part = channel * m;
    volatile double rest = (1.0 - (double)m) * 255.0;
    volatile double sum = part + rest;
    // Coverage 0 gives exactly 255 and coverage 1 the channel itself. In between, truncation
    // shows: channel 100 with alpha 51 sums to just under 224 and yields 223.
    return (unsigned long)(int)sum;
}

// Converts one row of R, G, B, A bytes into row y of the image.
static void convertRow(XImage* image, int y, const unsigned char* row, unsigned long width) {
    bool blend = xorg->depth < 32;
    for (unsigned long x = 0; x < width; x++) {
        const unsigned char* p = row + 4 * x;
        unsigned long r = p[0], g = p[1], b = p[2], a = p[3];
        if (blend) {
            volatile float m = a / 255.0f;
            r = overWhite(p[0], m);
            g = overWhite(p[1], m);
            b = overWhite(p[2], m);
        }
        // Red lies in bits 16 to 23, green in 8 to 15, blue in 0 to 7, with alpha on top: opaque
        // 255, 128, 0 becomes 0xFFFF8000. XPutPixel applies the image's byte order and pixel size.
        XPutPixel(image, (int)x, y, (a << 24) | (r << 16) | (g << 8) | b);
    }
}

// n * size, or 0 when that does not fit in a size_t.
static size_t checkedProduct(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) return 0;
    return n * size;
}

// One load of a PNG file. The buffers are set after the error return point
// of libpng, so they are volatile for the way back.
struct PngLoad {
    FILE* fp;
    png_structp png;
    png_infop info;
    png_uint_32 width;
    png_uint_32 height;
    bool interlaced;
    size_t rowBytes;
    unsigned char* volatile row;
    unsigned char* volatile wholeImage;
    png_bytep* volatile rows;
    XImage* volatile image;
};

// Opens the file and makes libpng's read and info structs.
static bool openPng(PngLoad* load, const char* path) {
    load->fp = fopen(path, "rb");
    if (!load->fp) {
        printf("[HttpDownloader] Unable to open file for reading: %s\n", path);
        return false;
    }
    load->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    if (!load->png) {
        printf("[HttpDownloader] Failed to create PNG read struct: %s\n", path);
        fclose(load->fp);
        return false;
    }
    load->info = png_create_info_struct(load->png);
    if (!load->info) {
        printf("[HttpDownloader] Failed to create PNG info struct: %s\n", path);
        png_destroy_read_struct(&load->png, NULL, NULL);
        fclose(load->fp);
        return false;
    }
    return true;
}

// Frees what the load holds; the image too unless it is handed out.
static void closePng(PngLoad* load, bool keepImage) {
    png_destroy_read_struct(&load->png, &load->info, NULL);
    fclose(load->fp);
    free(load->row);
    free(load->wholeImage);
    free(load->rows);
    if (!keepImage && load->image) XDestroyImage(load->image);
}

// Reads the header, stores the size through width and height and asks for
// R, G, B, A samples. False for a side larger than maxSplashSide.
static bool readPngHeader(PngLoad* load, const char* path, unsigned long* width, unsigned long* height) {
    png_init_io(load->png, load->fp);
    png_read_info(load->png, load->info);
    png_uint_32 w = png_get_image_width(load->png, load->info);
    png_uint_32 h = png_get_image_height(load->png, load->info);
    *width = w;
    *height = h;
    if (w > maxSplashSide || h > maxSplashSide) {
        printf("[HttpDownloader] PNG image of %lu x %lu is larger than %d x %d: %s\n", (unsigned long)w,
               (unsigned long)h, (int)maxSplashSide, (int)maxSplashSide, path);
        return false;
    }
    load->width = w;
    load->height = h;
    load->interlaced = png_get_interlace_type(load->png, load->info) != PNG_INTERLACE_NONE;
    requestRgba(load->png, load->info);
    load->rowBytes = png_get_rowbytes(load->png, load->info);
    return true;
}

// The row buffer, the image with its pixels and, for an interlaced file,
// the buffer of the whole file's rows. False when one cannot be made.
static bool allocateImage(PngLoad* load) {
    png_uint_32 w = load->width, h = load->height;
    size_t rowBuffer = checkedProduct(w, 8);
    if (rowBuffer < load->rowBytes) rowBuffer = load->rowBytes;
    load->row = (unsigned char*)malloc(rowBuffer ? rowBuffer : 1);
    if (load->row && xorg)
        load->image = xlib.XCreateImage(xorg->display, xorg->visual, (unsigned int)xorg->depth, ZPixmap, 0, NULL,
                                        w, h, 32, 0);
    XImage* image = load->image;
    size_t pixelBytes = image ? checkedProduct(h, (size_t)image->bytes_per_line) : 0;
    if (image && pixelBytes) image->data = (char*)malloc(pixelBytes);
    if (load->interlaced && image && image->data) {
        size_t total = checkedProduct(h, load->rowBytes);
        load->wholeImage = total ? (unsigned char*)malloc(total) : NULL;
        load->rows = (png_bytep*)calloc(h, sizeof(png_bytep));
    }
    return image && image->data && (!load->interlaced || (load->wholeImage && load->rows));
}

static void readPixels(PngLoad* load) {
    png_uint_32 w = load->width, h = load->height;
    if (load->interlaced) {
        // Every pass fills in part of each row; convert once all are read.
        for (png_uint_32 y = 0; y < h; y++) load->rows[y] = load->wholeImage + (size_t)y * load->rowBytes;
        png_read_image(load->png, load->rows);
        for (png_uint_32 y = 0; y < h; y++) convertRow(load->image, (int)y, load->rows[y], w);
    } else {
        for (png_uint_32 y = 0; y < h; y++) {
            png_read_row(load->png, load->row, NULL);
            convertRow(load->image, (int)y, load->row, w);
        }
    }
}

XImage* xorg_load_image_from_png(const char* path, unsigned long* width, unsigned long* height) {
    PngLoad load;
    memset(&load, 0, sizeof load);
    if (!openPng(&load, path)) return NULL;
    if (setjmp(png_jmpbuf(load.png))) {
        printf("[HttpDownloader] Failed to load PNG: %s\n", path);
        closePng(&load, false);
        return NULL;
    }
    if (!readPngHeader(&load, path, width, height)) {
        closePng(&load, false);
        return NULL;
    }
    if (!allocateImage(&load)) {
        printf("[HttpDownloader] Failed to create XImage for PNG: %s\n", path);
        closePng(&load, false);
        return NULL;
    }
    readPixels(&load);
    XImage* image = load.image;
    closePng(&load, true);
    return image;
}

Pixmap xorg_load_pixmap_from_png(const char* path, unsigned long* width, unsigned long* height) {
    XImage* image = xorg_load_image_from_png(path, width, height);
    if (!image) return 0;
    // A non-NULL image implies that xorg is set, since the loader makes none without it.
    Display* d = xorg->display;
    Pixmap pixmap = xlib.XCreatePixmap(d, xorg->drawable, (unsigned int)*width, (unsigned int)*height,
                                  (unsigned int)xorg->depth);
    unsigned long whitePixel = WhitePixel(d, DefaultScreen(d));
    xlib.XSetForeground(d, xorg->gc, whitePixel);
    xlib.XSetBackground(d, xorg->gc, whitePixel);
    xlib.XFillRectangle(d, pixmap, xorg->gc, 0, 0, (unsigned int)*width, (unsigned int)*height);
    xlib.XPutImage(d, pixmap, xorg->gc, image, 0, 0, 0, 0, (unsigned int)*width, (unsigned int)*height);
    // XPutImage has already copied the pixels into the request, so the image can go; the caller
    // owns the pixmap.
    XDestroyImage(image);
    return pixmap;
}

void abort_(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    abort();
}

// Rows handed out by the previous read_png_file call.
static unsigned long rowsRead = 0;

void read_png_file(char* path) {
    unsigned char header[8];
    memset(header, 0, sizeof header);
    FILE* fp = fopen(path, "rb");
    if (!fp) abort_("[Splash] [read_png_file] File %s could not be opened for reading", path);
    if (fread(header, 1, 8, fp) != 8 || png_sig_cmp(header, 0, 8) != 0)
        abort_("[Splash] [read_png_file] File %s is not recognized as a PNG file", path);

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    if (!png) abort_("[Splash] [read_png_file] png_create_read_struct failed");
    png_infop info = png_create_info_struct(png);
    if (!info) abort_("[Splash] [read_png_file] png_create_info_struct failed");

    if (setjmp(png_jmpbuf(png))) abort_("[Splash] [read_png_file] Error during init_io");
    png_init_io(png, fp);
    // The signature check consumed the first eight bytes; without this call libpng would look for
    // the signature after them and fail.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    unsigned long w = png_get_image_width(png, info);
    unsigned long h = png_get_image_height(png, info);
    image_width = w;
    image_height = h;
    color_type = png_get_color_type(png, info);
    bit_depth = png_get_bit_depth(png, info);
    number_of_passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (setjmp(png_jmpbuf(png))) abort_("[Splash] [read_pngp_file] Error during read_image");
    if (row_pointers) {
        // Counts with rowsRead because image_height already holds the new file's height.
        for (unsigned long y = 0; y < rowsRead; y++) free(row_pointers[y]);
        free(row_pointers);
    }
    rowsRead = 0;
    // calloc may return NULL for zero elements, which would look like a failed allocation.
    row_pointers = (unsigned char**)calloc(h ? h : 1, sizeof(unsigned char*));
    size_t rowBytes = png_get_rowbytes(png, info);
    if (!row_pointers) abort_("[Splash] [read_pngp_file] Error during read_image");
    for (unsigned long y = 0; y < h; y++) {
        row_pointers[y] = (unsigned char*)malloc(rowBytes);
        if (!row_pointers[y]) abort_("[Splash] [read_pngp_file] Error during read_image");
        rowsRead = y + 1;
    }
    png_read_image(png, row_pointers);
    png_destroy_read_struct(&png, &info, NULL);
    fclose(fp);
}
