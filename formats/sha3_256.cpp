// Keccak-256 as a libtomcrypt hash descriptor.
#include "formats/sha3_256.h"

#include <stdint.h>

// Adapts the Keccak sponge to libtomcrypt's hash interface, turning byte counts into bits and
// sponge results into 0 or -1. Each function finds the sponge through keccakStateOf, so SHA-256
// can run in the same record undisturbed.
static_assert(offsetof(hash_state, sha256) == 0, "the library's SHA-256 state must start the record");
static_assert(KECCAK_STATE_OFFSET >= sizeof(struct sha256_state), "the two states must not overlap");

Keccak_state* keccakStateOf(hash_state* md) {
    return reinterpret_cast<Keccak_state*>(reinterpret_cast<unsigned char*>(md) + KECCAK_STATE_OFFSET);
}

int sha3_256_init(hash_state* md) {
    LTC_ARGCHK(md != NULL);
    return Init(keccakStateOf(md)) == 0 ? 0 : -1;
}

int sha3_256_process(hash_state* md, const unsigned char* in, unsigned long n) {
    if (!md) return -1;
    // The sponge counts bits; a byte count this large would overflow it.
    if ((unsigned long long)n > UINT64_MAX / 8) return -1;
    // Three bytes, for example, are passed on as 24 bits.
    return Update(keccakStateOf(md), in, (unsigned long long)n * 8) == 0 ? 0 : -1;
}

int sha3_256_done(hash_state* md, unsigned char* out) {
    if (!md || !out) return -1;
    return Final(keccakStateOf(md), out, 32) == 0 ? 0 : -1;
}
