/*
 * Returns environ's own address, so a caller sees later reassignments.
 */
#include "mac/compat/crt_externs.h"

extern char** environ;

char*** _NSGetEnviron(void) { return &environ; }
