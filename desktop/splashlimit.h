// The size limit of a splash image, the same in both desktop layers, and
// the line that says an image is refused for it.
#pragma once

// Largest width and height of a splash image, in pixels. A header of
// 30,000 x 30,000 would make the image code ask for gigabytes (and
// overflow). On X11 the window adds its margins and bar (40 and 58 pixels)
// and the server refuses pixmaps of more than 32,767 a side; the bound lies
// well below that so that a header cannot make the X server or this process
// allocate much: at 4096 x 4096 the back buffer takes 69 MB in the server
// and the image 64 MB here, where a 20,000 x 20,000 header would take
// 1.6 GB in each. A splash of 4096 pixels a side already fills a 4K screen
// in either direction.
enum { maxSplashSide = 4096 };

// Whether an image of width x height is refused as too large.
bool splashTooLarge(double width, double height);
// Prints, on standard output, the line of an image of width x height
// refused as too large: the window is then shown without an image.
void printSplashTooLarge(unsigned long width, unsigned long height);
