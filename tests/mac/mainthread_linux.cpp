// The unit tests' answer to which thread is the main thread: the one
// whose thread id is the process id.
#include "mac/mainthread.h"

#include <unistd.h>

bool isMainThread() { return gettid() == getpid(); }
