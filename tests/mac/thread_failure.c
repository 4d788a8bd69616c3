/* Preloaded into a program under test: pthread_create refuses, as when
 * there is no room for the thread, every thread asked for with an explicit
 * stack of 8 MiB (wrapper-mac's run thread) and makes every other one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument) {
  size_t size = 0;
  if (attributes != NULL && pthread_attr_getstacksize(attributes, &size) == 0 && size == ((size_t)8 << 20)) {
    return EAGAIN;
  }
  CreateFunction create = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
  return create != NULL ? create(thread, attributes, entry, argument) : EAGAIN;
}
