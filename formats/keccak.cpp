// Keccak-256 sponge over Keccak-f[1600]: on x86-64 (and any 64-bit target)
// unrolled rounds on lanes in local variables; on i386 the same rounds on
// bit-interleaved 32-bit halves of the lanes. The state between calls is
// always the plain little-endian lanes.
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

#if defined(__i386__)

// On i386 each lane is kept as two 32-bit words, the bits at its even
// positions and those at its odd positions ("bit interleaving"): a 64-bit
// rotation then becomes two 32-bit rotations, and XOR, AND and NOT work on
// the two words alike.

inline uint32_t rol32(uint32_t x, int n) {
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

// The even bits of x into its low half, the odd bits into its high half.
inline uint32_t unshuffle(uint32_t x) {
    uint32_t t;
    t = (x ^ (x >> 1)) & 0x22222222u; x ^= t ^ (t << 1);
    t = (x ^ (x >> 2)) & 0x0c0c0c0cu; x ^= t ^ (t << 2);
    t = (x ^ (x >> 4)) & 0x00f000f0u; x ^= t ^ (t << 4);
    t = (x ^ (x >> 8)) & 0x0000ff00u; x ^= t ^ (t << 8);
    return x;
}

// The inverse of unshuffle.
inline uint32_t shuffle(uint32_t x) {
    uint32_t t;
    t = (x ^ (x >> 8)) & 0x0000ff00u; x ^= t ^ (t << 8);
    t = (x ^ (x >> 4)) & 0x00f000f0u; x ^= t ^ (t << 4);
    t = (x ^ (x >> 2)) & 0x0c0c0c0cu; x ^= t ^ (t << 2);
    t = (x ^ (x >> 1)) & 0x22222222u; x ^= t ^ (t << 1);
    return x;
}

inline void interleave(uint64_t lane, uint32_t* even, uint32_t* odd) {
    uint32_t lo = unshuffle((uint32_t)lane);
    uint32_t hi = unshuffle((uint32_t)(lane >> 32));
    *even = (lo & 0xffffu) | (hi << 16);
    *odd = (lo >> 16) | (hi & 0xffff0000u);
}

inline uint64_t deinterleave(uint32_t even, uint32_t odd) {
    uint32_t lo = shuffle((even & 0xffffu) | (odd << 16));
    uint32_t hi = shuffle((even >> 16) | (odd & 0xffff0000u));
    return ((uint64_t)hi << 32) | lo;
}

constexpr uint32_t evenBitsOf(uint64_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; i++) r |= (uint32_t)((v >> (2 * i)) & 1) << i;
    return r;
}

constexpr uint32_t oddBitsOf(uint64_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; i++) r |= (uint32_t)((v >> (2 * i + 1)) & 1) << i;
    return r;
}

#define KECCAK_RC_PAIR(i) {evenBitsOf(roundConstants[i]), oddBitsOf(roundConstants[i])}
constexpr uint32_t interleavedRoundConstants[24][2] = {
    KECCAK_RC_PAIR(0),  KECCAK_RC_PAIR(1),  KECCAK_RC_PAIR(2),  KECCAK_RC_PAIR(3),  KECCAK_RC_PAIR(4),
    KECCAK_RC_PAIR(5),  KECCAK_RC_PAIR(6),  KECCAK_RC_PAIR(7),  KECCAK_RC_PAIR(8),  KECCAK_RC_PAIR(9),
    KECCAK_RC_PAIR(10), KECCAK_RC_PAIR(11), KECCAK_RC_PAIR(12), KECCAK_RC_PAIR(13), KECCAK_RC_PAIR(14),
    KECCAK_RC_PAIR(15), KECCAK_RC_PAIR(16), KECCAK_RC_PAIR(17), KECCAK_RC_PAIR(18), KECCAK_RC_PAIR(19),
    KECCAK_RC_PAIR(20), KECCAK_RC_PAIR(21), KECCAK_RC_PAIR(22), KECCAK_RC_PAIR(23),
};
#undef KECCAK_RC_PAIR

// Rotation of lane x + 5y (rho) and the lane that pi moves it to.
constexpr int rhoOffsets[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                                25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
constexpr int piTarget(int i) { return (i / 5) + 5 * ((2 * (i % 5) + 3 * (i / 5)) % 5); }

// The 24 rounds on the interleaved state: e[i] and o[i] are the even and
// odd words of lane i.
void permuteInterleaved(uint32_t* e, uint32_t* o) {
    uint32_t be[25], bo[25];
    for (int round = 0; round < 24; round++) {
        // theta
        uint32_t ce[5], co[5];
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++) {
            ce[x] = e[x] ^ e[x + 5] ^ e[x + 10] ^ e[x + 15] ^ e[x + 20];
            co[x] = o[x] ^ o[x + 5] ^ o[x + 10] ^ o[x + 15] ^ o[x + 20];
        }
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++) {
            // D = C[x-1] ^ (C[x+1] rotated by 1)
            uint32_t de = ce[(x + 4) % 5] ^ rol32(co[(x + 1) % 5], 1);
            uint32_t d_o = co[(x + 4) % 5] ^ ce[(x + 1) % 5];
#pragma GCC unroll 5
            for (int y = 0; y < 25; y += 5) {
                e[x + y] ^= de;
                o[x + y] ^= d_o;
            }
        }
        // rho and pi
#pragma GCC unroll 25
        for (int i = 0; i < 25; i++) {
            const int r = rhoOffsets[i];
            const int t = piTarget(i);
            if (r % 2 == 0) {
                be[t] = rol32(e[i], r / 2);
                bo[t] = rol32(o[i], r / 2);
            } else {
                be[t] = rol32(o[i], (r + 1) / 2);
                bo[t] = rol32(e[i], (r - 1) / 2);
            }
        }
        // chi
#pragma GCC unroll 5
        for (int y = 0; y < 25; y += 5) {
#pragma GCC unroll 5
            for (int x = 0; x < 5; x++) {
                e[y + x] = be[y + x] ^ (~be[y + (x + 1) % 5] & be[y + (x + 2) % 5]);
                o[y + x] = bo[y + x] ^ (~bo[y + (x + 1) % 5] & bo[y + (x + 2) % 5]);
            }
        }
        // iota
        e[0] ^= interleavedRoundConstants[round][0];
        o[0] ^= interleavedRoundConstants[round][1];
    }
}

// XORs count lanes of input (0 to 17) into the state and applies
// Keccak-f[1600], blocks times, taking the next count lanes each time. The
// state is interleaved once for all the blocks.
void absorbAndPermute(uint64_t* lanes, const unsigned char* input, int count, unsigned long long blocks) {
    uint32_t e[25], o[25];
    for (int i = 0; i < 25; i++) interleave(lanes[i], &e[i], &o[i]);
    do {
        for (int i = 0; i < count; i++) {
            uint32_t ie, io;
            interleave(loadLane(input + 8 * i), &ie, &io);
            e[i] ^= ie;
            o[i] ^= io;
        }
        permuteInterleaved(e, o);
        input += 8 * count;
    } while (--blocks > 0);
    for (int i = 0; i < 25; i++) lanes[i] = deinterleave(e[i], o[i]);
}

#else

// XORs count lanes of input (0 to 17) into the state and applies
// Keccak-f[1600], blocks times, taking the next count lanes each time.
// Two rounds per pass: the lanes go from a to e and back,
// one output plane at a time, so only five rotated lanes are live at once.
// Lanes 1, 2, 8, 12, 17 and 20 are kept complemented while the rounds run
// ("lane complementing"), which turns most of chi's NOTs into ORs; the
// chi lines below are written for exactly that set.
void absorbAndPermute(uint64_t* lanes, const unsigned char* input, int count, unsigned long long blocks) {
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
    // The lanes stay in the local variables from block to block. XOR-ing
    // input into a complemented lane gives the complement of the sum.
    do {
#define KECCAK_ABSORB(i, var) \
    if (count > i) var ^= loadLane(input + 8 * i)
    KECCAK_ABSORB(0, a00); KECCAK_ABSORB(1, a01); KECCAK_ABSORB(2, a02); KECCAK_ABSORB(3, a03);
    KECCAK_ABSORB(4, a04); KECCAK_ABSORB(5, a05); KECCAK_ABSORB(6, a06); KECCAK_ABSORB(7, a07);
    KECCAK_ABSORB(8, a08); KECCAK_ABSORB(9, a09); KECCAK_ABSORB(10, a10); KECCAK_ABSORB(11, a11);
    KECCAK_ABSORB(12, a12); KECCAK_ABSORB(13, a13); KECCAK_ABSORB(14, a14); KECCAK_ABSORB(15, a15);
    KECCAK_ABSORB(16, a16);
#undef KECCAK_ABSORB
    input += 8 * count;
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
    } while (--blocks > 0);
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


#endif

}  // namespace

int KeccakF(uint64_t lanes[25], const unsigned char* input, int count) {
    if (count < 0 || count > RATE_LANES) return 1;
    absorbAndPermute(lanes, input, count, 1);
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
    if (bytes >= (unsigned long long)KECCAK256_RATE) {
        unsigned long long blocks = bytes / KECCAK256_RATE;
        absorbAndPermute(sponge->lanes, data, RATE_LANES, blocks);
        data += blocks * KECCAK256_RATE;
        bytes -= blocks * KECCAK256_RATE;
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
