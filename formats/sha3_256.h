// The "sha3_256" hash descriptor's functions: Keccak-256 (keccak.h) kept
// in the library's hash-state record beside its SHA-256 state.
//
// libtomcrypt declares a C function sha3_256_init of its own (FIPS 202
// SHA3-256). Ours is a different function with C++ linkage; so that no
// declaration here can turn into a redeclaration of the library's, the
// library's prototype is renamed while <tomcrypt.h> is read, and this
// header must therefore come before any other inclusion of <tomcrypt.h>.
#pragma once

#ifdef TOMCRYPT_H_
#error "formats/sha3_256.h must be included before <tomcrypt.h>"
#endif
#define sha3_256_init libtomcrypt_fips202_sha3_256_init
#include <tomcrypt.h>
#undef sha3_256_init

#include <stddef.h>

#include "formats/keccak.h"

// Where the sponge lies inside the record: behind the SHA-256 state, at
// the next multiple of 32 bytes from the record's start.
const size_t KECCAK_STATE_OFFSET = (sizeof(struct sha256_state) + 31) & ~(size_t)31;
static_assert(KECCAK_STATE_OFFSET + sizeof(Keccak_state) <= sizeof(hash_state),
              "the SHA-256 state and the Keccak sponge no longer fit in hash_state side by side");

// The sponge of a hash-state record.
Keccak_state* keccakStateOf(hash_state* md);

// 0 for success, -1 when the sponge reports a failure.
int sha3_256_init(hash_state* md);
int sha3_256_process(hash_state* md, const unsigned char* in, unsigned long n);
int sha3_256_done(hash_state* md, unsigned char* out);
