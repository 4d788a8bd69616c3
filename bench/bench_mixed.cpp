// Mixed-hash throughput over a file, read in 50,000-byte pieces like the
// archive check does. Prints the digest and the figure in MB/s.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "formats/mixed.h"

static double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char buffer[50000];
    Hash_state state;
    double start = now();
    if (!initHash(&state)) return 1;
    long long total = 0;
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        if (!updateHash(&state, buffer, (int32_t)n)) return 1;
        total += (long long)n;
    }
    unsigned char* digest = doFinal(&state);
    double seconds = now() - start;
    fclose(file);
    if (!digest) return 1;
    for (int i = 0; i < 64; i++) printf("%02x", digest[i]);
    free(digest);
    printf("\n%lld bytes in %.3f s: %.1f MB/s\n", total, seconds, total / seconds / 1e6);
    return 0;
}
