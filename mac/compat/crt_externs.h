// The environment block of the process, by a function as on macOS.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
char*** _NSGetEnviron(void);
#ifdef __cplusplus
}
#endif
