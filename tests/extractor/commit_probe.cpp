// Stands in for a run whose exit comes from a second thread while the run
// thread commits a temp folder (a Quit, a lost display, a signal): argv[1]
// is the master folder, argv[2] the microseconds before the second thread
// calls exit, counted from before the folder is filled. It holds FILE_COUNT files of FILE_SIZE bytes.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/commit.h"

enum { FILE_COUNT = 200, FILE_SIZE = 4096 };

static long delayMicros;

static void* exitLater(void*) {
  usleep((useconds_t)delayMicros);
  exit(3);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string master = argv[1];
  delayMicros = atol(argv[2]);
  // Named by this process, as the flow names its temp folders.
  std::string temp = master + "/SkelvaneTemp-1-2-" + std::to_string(getpid()) + "x1-app";
  std::string final = master + "/Skelvane-Probe-1-complete";
  if (makeHeldTempFolder(temp.c_str()) != 0) return 20;
  pthread_t second;
  if (pthread_create(&second, NULL, exitLater, NULL) != 0) return 22;
  static char block[FILE_SIZE];
  memset(block, 'x', sizeof block);
  for (int i = 0; i < FILE_COUNT; i++) {
    std::string name = temp + "/f" + std::to_string(i);
    FILE* f = fopen(name.c_str(), "wb");
    // The clean-up may remove the folder under the writer: it then stops,
    // as a failed extraction would, and commits nothing.
    bool written = f != NULL && fwrite(block, 1, sizeof block, f) == sizeof block;
    if (f != NULL && fclose(f) != 0) written = false;
    if (!written) {
      for (;;) pause();
    }
  }
  commitTempFolder(temp.c_str(), final.c_str());
  // The other thread's exit ends the process.
  for (;;) pause();
}
