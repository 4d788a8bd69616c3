// The PNG fixtures written by png_fixtures.py into the build folder, and
// the pictures they must load as.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Path of a file in the fixture folder.
std::string fixturePath(const std::string& name);

// NAME.rgba: the expected 8-bit R, G, B, A of every pixel of NAME.png.
struct ExpectedPicture {
    unsigned long width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom
    const uint8_t* at(unsigned long x, unsigned long y) const { return &rgba[4 * (y * width + x)]; }
};
// False (with a test failure) when the file is missing or malformed.
bool loadExpected(const std::string& name, ExpectedPicture* picture);

// The pixel value a loaded image must hold for R, G, B, A at this depth:
// below 32 blended over white (coverage in single precision, the white
// part in double, truncated), from 32 up with alpha kept.
unsigned long expectedPixel(const uint8_t* rgba, int depth);
