// The platform switch of the project's own sources. WRAPPER_MAC selects the
// macOS passages: the macOS programs' targets define it, and Apple's
// compilers imply it. The Linux wrappers are built without it.
#pragma once

#if defined(__APPLE__) && !defined(WRAPPER_MAC)
#define WRAPPER_MAC 1
#endif
