// The resident size of a process around the macOS downloader's downloads:
// one large body (the process's first transfer), then many small ones;
// with HEADERS_URL, a server that sends header lines without end, with the
// time until the download fails. Run by bench/mac_download.sh.
//   bench_mac_download LARGE_URL SMALL_URL FILE SMALL_COUNT [HEADERS_URL]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "mac/downloader.h"

// A field of /proc/self/status in KiB: VmRSS the resident size, VmHWM its peak.
static long statusKiB(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  size_t n = strlen(field);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, field, n) == 0 && line[n] == ':') kib = atol(line + n + 1);
  fclose(f);
  return kib;
}
static long residentKiB() { return statusKiB("VmRSS"); }

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: %s LARGE_URL SMALL_URL FILE SMALL_COUNT [HEADERS_URL]\n", argv[0]);
    return 2;
  }
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  int count = atoi(argv[4]);
  // The large download is the process's first.
  long before = residentKiB();
  bool ok = downloadFile(argv[1], argv[3]);
  long afterLarge = residentKiB();
  long peak = statusKiB("VmHWM");
  int failed = 0;
  for (int i = 0; i < count; i++)
    if (!downloadFile(argv[2], argv[3])) failed++;
  long afterSmall = residentKiB();
  printf("resident before the large download:        %8.1f MiB\n", before / 1024.0);
  printf("resident after it (%s):                  %8.1f MiB  (growth %+.1f MiB)\n", ok ? "ok    " : "FAILED",
         afterLarge / 1024.0, (afterLarge - before) / 1024.0);
  printf("peak resident during it:                  %8.1f MiB\n", peak / 1024.0);
  printf("resident after %d small downloads (%d failed): %8.1f MiB  (growth %+.1f MiB)\n", count, failed,
         afterSmall / 1024.0, (afterSmall - afterLarge) / 1024.0);
  bool refused = true;
  if (argc == 6) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    refused = !downloadFile(argv[5], argv[3]);
    clock_gettime(CLOCK_MONOTONIC, &b);
    long afterHeaders = residentKiB();
    printf("endless headers %s after %.2f s:        %8.1f MiB  (growth %+.1f MiB)\n", refused ? "refused" : "TAKEN  ",
           (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9, afterHeaders / 1024.0,
           (afterHeaders - afterSmall) / 1024.0);
  }
  [pool drain];
  return ok && failed == 0 && refused ? 0 : 1;
}
