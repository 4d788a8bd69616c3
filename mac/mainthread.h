// Whether the calling thread is the process's main thread (the one that
// runs the event loop). The macOS programs answer through Cocoa; the
// Linux unit tests bring a definition of their own.
#pragma once

bool isMainThread();
