/*
 * Supplies the pictures that tests compare against and the X pixel value each of their pixels
 * should give. loadExpected locates its file through fixturePath and fills an ExpectedPicture; the
 * four bytes its at() points to are what expectedPixel turns into a value for one depth.
 */
#include "png_fixture.h"

#include <gtest/gtest.h>

#include <stdio.h>

std::string fixturePath(const std::string& name) { return std::string(PNG_FIXTURE_DIR) + "/" + name; }

bool loadExpected(const std::string& name, ExpectedPicture* picture) {
    FILE* f = fopen(fixturePath(name + ".rgba").c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "no expected picture for " << name;
        return false;
    }
    uint8_t header[8];
    bool ok = fread(header, 1, 8, f) == 8;
    if (ok) {
        // Little-endian, put together byte by byte so the host's byte order plays no part. The
        // cast keeps a set top bit from overflowing int.
        picture->width = header[0] | header[1] << 8 | header[2] << 16 | (unsigned long)header[3] << 24;
        picture->height = header[4] | header[5] << 8 | header[6] << 16 | (unsigned long)header[7] << 24;
        picture->rgba.resize(4 * picture->width * picture->height);
        ok = fread(picture->rgba.data(), 1, picture->rgba.size(), f) == picture->rgba.size();
    }
    fclose(f);
    if (!ok) ADD_FAILURE() << "malformed expected picture for " << name;
    return ok;
}

unsigned long expectedPixel(const uint8_t* p, int depth) {
    unsigned long c[3] = {p[0], p[1], p[2]};
    unsigned long a = p[3];
    if (depth < 32) {
        // volatile: rounded to float and double also on i386's x87 unit.
        volatile float m = a / 255.0f;
        for (unsigned long& v : c) {
            volatile float covered = v * m;
            // Black at alpha 51: m as a float lies just above 0.2, so the sum is 203.999999 and
            // truncates to 203 (0xCB), not 204.
            volatile double sum = covered + (1.0 - (double)m) * 255.0;
            v = (unsigned long)sum;
        }
        // Xlib hands back only the planes of the depth.
        return c[0] << 16 | c[1] << 8 | c[2];
    }
    return a << 24 | c[0] << 16 | c[1] << 8 | c[2];
}
