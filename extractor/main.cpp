// Entry of the wrapper executable.
#include <stddef.h>

#include "extractor/runner.h"

int main(int count, char** vector) {
  argc = count;
  argv = vector;
  run(NULL);
  return returnCode;
}
