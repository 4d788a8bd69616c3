// Keccak-256 sponge over Keccak-f[1600]: rate 1088 bits (136 bytes),
// capacity 512 bits, the original multi-rate padding (first padding byte
// 0x01, not the 0x06 of FIPS 202 SHA3-256). All results are 0 for
// success and 1 for failure.
#pragma once

#include <stdint.h>

// Bytes absorbed per permutation.
const int KECCAK256_RATE = 136;

struct Keccak_state {
    // The 25 lanes of the permutation state (byte i of the state is byte
    // i % 8 of lane i / 8, little-endian).
    uint64_t lanes[25];
    // Bits absorbed into the current block, 0 to 1087; -1 once the
    // output has been taken.
    int32_t bitsInQueue;
};

// XORs count little-endian 64-bit words from input (0 to 17; input may
// be unaligned and is not read when count is 0) into the first lanes,
// then applies Keccak-f[1600].
int KeccakF(uint64_t lanes[25], const unsigned char* input, int count);

// Zeroes the state and the bit count.
int Init(Keccak_state* sponge);
// Absorbs bitLength bits of data. Fails on a finished sponge and after a
// partial byte (only the last call may end in one; its bits are the low
// bits of the last byte).
int Update(Keccak_state* sponge, const unsigned char* data, unsigned long long bitLength);
// Pads, squeezes outLength bytes and marks the sponge finished.
int Final(Keccak_state* sponge, unsigned char* out, unsigned long outLength);
// Copies outLength bytes from the state in pieces of at most 136 bytes
// with a permutation between pieces. Used by Final after padding.
int Squeeze(Keccak_state* sponge, unsigned char* out, unsigned long outLength);

// One-shot Keccak-256 of inLength bytes into 32 bytes of out.
int crypto_hash(unsigned char* out, const unsigned char* in, unsigned long long inLength);
