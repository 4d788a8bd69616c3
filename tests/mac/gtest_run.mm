// A run for wrapper-mac's main that runs the program's GoogleTest tests on
// the run thread and ends the process with their result.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "extractor/runner.h"
#include "mac/cocoa.h"

int argc = 0;
char** argv = NULL;
int returnCode = 0;

void* run(void*) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  (void)pool;  // the process ends inside it
  int count = argc;
  testing::InitGoogleTest(&count, argv);
  int result = RUN_ALL_TESTS();
  fflush(stdout);
  fflush(stderr);
  exit(result);
}
