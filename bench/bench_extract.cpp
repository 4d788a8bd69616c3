// Extracts one p2 archive file with no key (the signature check is not
// part of the measured work), for bench/extract.sh.
//
//   bench_extract ARCHIVE TARGET_FOLDER
// The archive file is removed by the extraction, as in the wrapper.
#include <stdio.h>

#include "formats/archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_extract ARCHIVE TARGET_FOLDER\n");
    return 2;
  }
  return extractArchive(NULL, argv[1], argv[2], NULL);
}
