// Mixed-hash throughput over a file, read in 50,000-byte pieces like the
// archive check does. Prints the mixed digest, then the seconds of the
// mixed hash and of each of its halves alone (libtomcrypt's SHA-256, our
// Keccak-256) over the same reads: "mixed S", "sha256 S", "keccak S".
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "formats/keccak.h"
#include "formats/mixed.h"

static double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static unsigned char buffer[50000];

enum Kind { MIXED, SHA256_ONLY, KECCAK_ONLY };

// One pass over the file with the hash of kind; false on a failure.
static bool pass(const char* path, Kind kind, double* seconds, unsigned char* digest) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        perror(path);
        return false;
    }
    Hash_state state;
    Keccak_state sponge;
    double start = now();
    if (kind == MIXED && !initHash(&state)) return false;
    if (kind == SHA256_ONLY) sha256_init(&state);
    if (kind == KECCAK_ONLY) Init(&sponge);
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        if (kind == MIXED && !updateHash(&state, buffer, (int32_t)n)) return false;
        if (kind == SHA256_ONLY && sha256_process(&state, buffer, n) != CRYPT_OK) return false;
        if (kind == KECCAK_ONLY && Update(&sponge, buffer, (unsigned long long)n * 8) != 0) return false;
    }
    if (kind == MIXED) {
        unsigned char* mixed = doFinal(&state);
        if (!mixed) return false;
        for (int i = 0; i < 64; i++) digest[i] = mixed[i];
        free(mixed);
    }
    if (kind == SHA256_ONLY) sha256_done(&state, digest);
    if (kind == KECCAK_ONLY) Final(&sponge, digest, 32);
    *seconds = now() - start;
    fclose(file);
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    unsigned char digest[64];
    double mixed, sha, keccak;
    if (!pass(argv[1], MIXED, &mixed, digest)) return 1;
    for (int i = 0; i < 64; i++) printf("%02x", digest[i]);
    printf("\n");
    unsigned char half[64];
    if (!pass(argv[1], SHA256_ONLY, &sha, half) || !pass(argv[1], KECCAK_ONLY, &keccak, half)) return 1;
    printf("mixed %.6f\nsha256 %.6f\nkeccak %.6f\n", mixed, sha, keccak);
    return 0;
}
