// The path of the main executable, by a function as on macOS.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Copies the path of the main executable and its NUL into buf, of *bufsize
// bytes: 0, with *bufsize unchanged; -1, with *bufsize set to the size
// needed, when buf is too small.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);
#ifdef __cplusplus
}
#endif
