#include "desktop/splashlimit.h"

#include <stdio.h>

bool splashTooLarge(double width, double height) { return width > maxSplashSide || height > maxSplashSide; }

void printSplashTooLarge(unsigned long width, unsigned long height) {
  printf("[Splash] Splash image of %lu x %lu is too large (at most %d x %d); showing the window without an image\n",
         width, height, (int)maxSplashSide, (int)maxSplashSide);
}
