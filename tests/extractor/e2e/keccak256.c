/* Prints the Keccak-256 digest (the submission's padding 0x01 ... 0x80) of
 * a file, or of standard input, as 64 lowercase hex digits. The test tools
 * sign large archives with it; their pure Python digest is too slow there. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Input is mixed into 136 bytes, the first 17 lanes; the other 8 lanes change only through
   keccakF. */
enum { RATE = 136 };

static const uint64_t RC[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};
/* Indexed like the state, x + 5 * y: lane (1, 0) rotates by 1. */
static const int ROT[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                            25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

/* Zero is handled apart because shifting a 64-bit value by 64 is undefined, and lane 0 rotates by
   0. */
static uint64_t rol(uint64_t v, int n) { return n ? (v << n) | (v >> (64 - n)) : v; }

/* State lane (x, y) lives at a[x + 5 * y]. */
static void keccakF(uint64_t a[25]) {
  for (int round = 0; round < 24; round++) {
    uint64_t c[5], d[5], b[25];
    for (int x = 0; x < 5; x++) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; x++) d[x] = c[(x + 4) % 5] ^ rol(c[(x + 1) % 5], 1);
    for (int i = 0; i < 25; i++) a[i] ^= d[i % 5];
    /* The moved lanes go to b because writing them into a would overwrite lanes still to be read.
       Lane (1, 0), for example, lands at b[10], rotated by 1. */
    for (int x = 0; x < 5; x++)
      for (int y = 0; y < 5; y++) b[y + 5 * ((2 * x + 3 * y) % 5)] = rol(a[x + 5 * y], ROT[x + 5 * y]);
    for (int x = 0; x < 5; x++)
      for (int y = 0; y < 5; y++)
        a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
    a[0] ^= RC[round];
  }
}

static void absorb(uint64_t a[25], const unsigned char* block) {
  for (int i = 0; i < RATE / 8; i++) {
    uint64_t lane = 0;
    /* Byte 0 of each group of eight ends up lowest, whatever the byte order of the machine. */
    for (int j = 7; j >= 0; j--) lane = (lane << 8) | block[8 * i + j];
    a[i] ^= lane;
  }
  keccakF(a);
}

int main(int argc, char** argv) {
  FILE* in = stdin;
  if (argc > 1 && !(in = fopen(argv[1], "rb"))) {
    perror(argv[1]);
    return 1;
  }
  uint64_t a[25];
  memset(a, 0, sizeof a);
  unsigned char block[RATE];
  size_t have = 0, n;
  static unsigned char buf[1 << 16];
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
    for (size_t i = 0; i < n; i++) {
      block[have++] = buf[i];
      if (have == RATE) {
        absorb(a, block);
        have = 0;
      }
    }
  }
  /* A read error ends without output, so a digest of partial input is not printed. */
  if (ferror(in)) return 1;
  /* have is at most 135 here, so the padding fits. With exactly 135 both marks fall on the last
     byte and XOR gives 0x81; input that fills its last block gets a further block of padding
     alone. */
  memset(block + have, 0, RATE - have);
  block[have] ^= 0x01;
  block[RATE - 1] ^= 0x80;
  absorb(a, block);
  /* The 32 bytes come from lanes 0 to 3, low byte first, matching the order in absorb. */
  for (int i = 0; i < 32; i++) printf("%02x", (unsigned)((a[i / 8] >> (8 * (i % 8))) & 0xff));
  printf("\n");
  return 0;
}
