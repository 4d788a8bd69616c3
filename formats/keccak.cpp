// Keccak-256 sponge with an unrolled Keccak-f[1600].
#include "formats/keccak.h"

#include <string.h>

namespace {

const uint64_t roundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL,
    0x8000000080008000ULL, 0x000000000000808bULL, 0x0000000080000001ULL,
    0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL,
    0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL,
    0x000000000000800aULL, 0x800000008000000aULL, 0x8000000080008081ULL,
    0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

const int RATE_LANES = KECCAK256_RATE / 8;
const int RATE_BITS = KECCAK256_RATE * 8;

inline uint64_t rotl(uint64_t x, int n) {
    return (x << n) | (x >> (64 - n));
}

inline uint64_t loadLane(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
#else
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
#endif
}

inline void xorByte(uint64_t* lanes, int index, unsigned char value) {
    lanes[index / 8] ^= (uint64_t)value << (8 * (index % 8));
}

inline unsigned char stateByte(const uint64_t* lanes, int index) {
    return (unsigned char)(lanes[index / 8] >> (8 * (index % 8)));
}

// Keccak-f[1600], two rounds per pass: the lanes go from a to e and back,
// one output plane at a time, so only five rotated lanes are live at once.
// Lanes 1, 2, 8, 12, 17 and 20 are kept complemented while the rounds run
// ("lane complementing"), which turns most of chi's NOTs into ORs; the
// chi lines below are written for exactly that set.
void permute(uint64_t* lanes) {
    uint64_t a00 = lanes[0];
    uint64_t a01 = ~lanes[1];
    uint64_t a02 = ~lanes[2];
    uint64_t a03 = lanes[3];
    uint64_t a04 = lanes[4];
    uint64_t a05 = lanes[5];
    uint64_t a06 = lanes[6];
    uint64_t a07 = lanes[7];
    uint64_t a08 = ~lanes[8];
    uint64_t a09 = lanes[9];
    uint64_t a10 = lanes[10];
    uint64_t a11 = lanes[11];
    uint64_t a12 = ~lanes[12];
    uint64_t a13 = lanes[13];
    uint64_t a14 = lanes[14];
    uint64_t a15 = lanes[15];
    uint64_t a16 = lanes[16];
    uint64_t a17 = ~lanes[17];
    uint64_t a18 = lanes[18];
    uint64_t a19 = lanes[19];
    uint64_t a20 = ~lanes[20];
    uint64_t a21 = lanes[21];
    uint64_t a22 = lanes[22];
    uint64_t a23 = lanes[23];
    uint64_t a24 = lanes[24];
    uint64_t e00, e01, e02, e03, e04, e05, e06, e07, e08, e09, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    uint64_t b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    for (int round = 0; round < 24; round += 2) {
        // Round with even index: a -> e.
        c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
        c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
        c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
        c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
        c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
        d0 = c4 ^ rotl(c1, 1);
        d1 = c0 ^ rotl(c2, 1);
        d2 = c1 ^ rotl(c3, 1);
        d3 = c2 ^ rotl(c4, 1);
        d4 = c3 ^ rotl(c0, 1);
        b0 = a00 ^ d0;
        b1 = rotl(a06 ^ d1, 44);
        b2 = rotl(a12 ^ d2, 43);
        b3 = rotl(a18 ^ d3, 21);
        b4 = rotl(a24 ^ d4, 14);
        e00 = b0 ^ (b1 | b2) ^ roundConstants[round];
        e01 = b1 ^ (~b2 | b3);
        e02 = b2 ^ (b3 & b4);
        e03 = b3 ^ (b4 | b0);
        e04 = b4 ^ (b0 & b1);
        b0 = rotl(a03 ^ d3, 28);
        b1 = rotl(a09 ^ d4, 20);
        b2 = rotl(a10 ^ d0, 3);
        b3 = rotl(a16 ^ d1, 45);
        b4 = rotl(a22 ^ d2, 61);
        e05 = b0 ^ (b1 | b2);
        e06 = b1 ^ (b2 & b3);
        e07 = b2 ^ (b3 | ~b4);
        e08 = b3 ^ (b4 | b0);
        e09 = b4 ^ (b0 & b1);
        b0 = rotl(a01 ^ d1, 1);
        b1 = rotl(a07 ^ d2, 6);
        b2 = rotl(a13 ^ d3, 25);
        b3 = rotl(a19 ^ d4, 8);
        b4 = rotl(a20 ^ d0, 18);
        e10 = b0 ^ (b1 | b2);
        e11 = b1 ^ (b2 & b3);
        e12 = b2 ^ (~b3 & b4);
        e13 = ~b3 ^ (b4 | b0);
        e14 = b4 ^ (b0 & b1);
        b0 = rotl(a04 ^ d4, 27);
        b1 = rotl(a05 ^ d0, 36);
        b2 = rotl(a11 ^ d1, 10);
        b3 = rotl(a17 ^ d2, 15);
        b4 = rotl(a23 ^ d3, 56);
        e15 = b0 ^ (b1 & b2);
        e16 = b1 ^ (b2 | b3);
        e17 = b2 ^ (~b3 | b4);
        e18 = ~b3 ^ (b4 & b0);
        e19 = b4 ^ (b0 | b1);
        b0 = rotl(a02 ^ d2, 62);
        b1 = rotl(a08 ^ d3, 55);
        b2 = rotl(a14 ^ d4, 39);
        b3 = rotl(a15 ^ d0, 41);
        b4 = rotl(a21 ^ d1, 2);
        e20 = b0 ^ (~b1 & b2);
        e21 = ~b1 ^ (b2 | b3);
        e22 = b2 ^ (b3 & b4);
        e23 = b3 ^ (b4 | b0);
        e24 = b4 ^ (b0 & b1);
        // Round with odd index: e -> a.
        c0 = e00 ^ e05 ^ e10 ^ e15 ^ e20;
        c1 = e01 ^ e06 ^ e11 ^ e16 ^ e21;
        c2 = e02 ^ e07 ^ e12 ^ e17 ^ e22;
        c3 = e03 ^ e08 ^ e13 ^ e18 ^ e23;
        c4 = e04 ^ e09 ^ e14 ^ e19 ^ e24;
        d0 = c4 ^ rotl(c1, 1);
        d1 = c0 ^ rotl(c2, 1);
        d2 = c1 ^ rotl(c3, 1);
        d3 = c2 ^ rotl(c4, 1);
        d4 = c3 ^ rotl(c0, 1);
        b0 = e00 ^ d0;
        b1 = rotl(e06 ^ d1, 44);
        b2 = rotl(e12 ^ d2, 43);
        b3 = rotl(e18 ^ d3, 21);
        b4 = rotl(e24 ^ d4, 14);
        a00 = b0 ^ (b1 | b2) ^ roundConstants[round + 1];
        a01 = b1 ^ (~b2 | b3);
        a02 = b2 ^ (b3 & b4);
        a03 = b3 ^ (b4 | b0);
        a04 = b4 ^ (b0 & b1);
        b0 = rotl(e03 ^ d3, 28);
        b1 = rotl(e09 ^ d4, 20);
        b2 = rotl(e10 ^ d0, 3);
        b3 = rotl(e16 ^ d1, 45);
        b4 = rotl(e22 ^ d2, 61);
        a05 = b0 ^ (b1 | b2);
        a06 = b1 ^ (b2 & b3);
        a07 = b2 ^ (b3 | ~b4);
        a08 = b3 ^ (b4 | b0);
        a09 = b4 ^ (b0 & b1);
        b0 = rotl(e01 ^ d1, 1);
        b1 = rotl(e07 ^ d2, 6);
        b2 = rotl(e13 ^ d3, 25);
        b3 = rotl(e19 ^ d4, 8);
        b4 = rotl(e20 ^ d0, 18);
        a10 = b0 ^ (b1 | b2);
        a11 = b1 ^ (b2 & b3);
        a12 = b2 ^ (~b3 & b4);
        a13 = ~b3 ^ (b4 | b0);
        a14 = b4 ^ (b0 & b1);
        b0 = rotl(e04 ^ d4, 27);
        b1 = rotl(e05 ^ d0, 36);
        b2 = rotl(e11 ^ d1, 10);
        b3 = rotl(e17 ^ d2, 15);
        b4 = rotl(e23 ^ d3, 56);
        a15 = b0 ^ (b1 & b2);
        a16 = b1 ^ (b2 | b3);
        a17 = b2 ^ (~b3 | b4);
        a18 = ~b3 ^ (b4 & b0);
        a19 = b4 ^ (b0 | b1);
        b0 = rotl(e02 ^ d2, 62);
        b1 = rotl(e08 ^ d3, 55);
        b2 = rotl(e14 ^ d4, 39);
        b3 = rotl(e15 ^ d0, 41);
        b4 = rotl(e21 ^ d1, 2);
        a20 = b0 ^ (~b1 & b2);
        a21 = ~b1 ^ (b2 | b3);
        a22 = b2 ^ (b3 & b4);
        a23 = b3 ^ (b4 | b0);
        a24 = b4 ^ (b0 & b1);

    }
    lanes[0] = a00;
    lanes[1] = ~a01;
    lanes[2] = ~a02;
    lanes[3] = a03;
    lanes[4] = a04;
    lanes[5] = a05;
    lanes[6] = a06;
    lanes[7] = a07;
    lanes[8] = ~a08;
    lanes[9] = a09;
    lanes[10] = a10;
    lanes[11] = a11;
    lanes[12] = ~a12;
    lanes[13] = a13;
    lanes[14] = a14;
    lanes[15] = a15;
    lanes[16] = a16;
    lanes[17] = ~a17;
    lanes[18] = a18;
    lanes[19] = a19;
    lanes[20] = ~a20;
    lanes[21] = a21;
    lanes[22] = a22;
    lanes[23] = a23;
    lanes[24] = a24;
}

}  // namespace

int KeccakF(uint64_t lanes[25], const unsigned char* input, int count) {
    if (count < 0 || count > RATE_LANES) return 1;
    for (int i = 0; i < count; i++) lanes[i] ^= loadLane(input + 8 * i);
    permute(lanes);
    return 0;
}

int Init(Keccak_state* sponge) {
    if (!sponge) return 1;
    memset(sponge->lanes, 0, sizeof(sponge->lanes));
    sponge->bitsInQueue = 0;
    return 0;
}

int Update(Keccak_state* sponge, const unsigned char* data, unsigned long long bitLength) {
    if (!sponge || sponge->bitsInQueue < 0 || sponge->bitsInQueue % 8 != 0) return 1;
    if (bitLength == 0) return 0;
    if (!data) return 1;
    unsigned long long bytes = bitLength / 8;
    int fill = sponge->bitsInQueue / 8;

    // Top up a partly filled block first.
    while (fill > 0 && bytes > 0) {
        xorByte(sponge->lanes, fill++, *data++);
        bytes--;
        if (fill == KECCAK256_RATE) {
            KeccakF(sponge->lanes, NULL, 0);
            fill = 0;
        }
    }
    // Whole blocks straight from the caller's buffer.
    while (bytes >= (unsigned long long)KECCAK256_RATE) {
        KeccakF(sponge->lanes, data, RATE_LANES);
        data += KECCAK256_RATE;
        bytes -= KECCAK256_RATE;
    }
    // The rest waits in the state for more input or the padding.
    while (bytes > 0) {
        xorByte(sponge->lanes, fill++, *data++);
        bytes--;
    }
    sponge->bitsInQueue = fill * 8;

    int partial = (int)(bitLength % 8);
    if (partial) {
        xorByte(sponge->lanes, fill, (unsigned char)(*data & ((1u << partial) - 1)));
        sponge->bitsInQueue += partial;
    }
    return 0;
}

int Squeeze(Keccak_state* sponge, unsigned char* out, unsigned long outLength) {
    if (!sponge || (outLength && !out)) return 1;
    for (;;) {
        unsigned long piece = outLength < (unsigned long)KECCAK256_RATE ? outLength : KECCAK256_RATE;
        for (unsigned long i = 0; i < piece; i++) out[i] = stateByte(sponge->lanes, (int)i);
        out += piece;
        outLength -= piece;
        if (outLength == 0) return 0;
        KeccakF(sponge->lanes, NULL, 0);
    }
}

int Final(Keccak_state* sponge, unsigned char* out, unsigned long outLength) {
    if (!sponge || sponge->bitsInQueue < 0 || sponge->bitsInQueue >= RATE_BITS) return 1;
    if (outLength && !out) return 1;
    int bits = sponge->bitsInQueue;
    if (bits == RATE_BITS - 1) {
        // One bit free: the first padding bit fills the block, the last
        // one goes into a block of its own.
        xorByte(sponge->lanes, KECCAK256_RATE - 1, 0x80);
        KeccakF(sponge->lanes, NULL, 0);
    } else {
        xorByte(sponge->lanes, bits / 8, (unsigned char)(1u << (bits % 8)));
    }
    xorByte(sponge->lanes, KECCAK256_RATE - 1, 0x80);
    KeccakF(sponge->lanes, NULL, 0);
    Squeeze(sponge, out, outLength);
    sponge->bitsInQueue = -1;
    return 0;
}

int crypto_hash(unsigned char* out, const unsigned char* in, unsigned long long inLength) {
    Keccak_state sponge;
    if (inLength > ~0ULL / 8) return 1;
    if (Init(&sponge) || Update(&sponge, in, inLength * 8) || Final(&sponge, out, 32)) return 1;
    return 0;
}
