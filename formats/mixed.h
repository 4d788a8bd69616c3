// The 64-byte "mixed" hash: the SHA-256 digest of the data followed by the
// Keccak-256 digest of the same data, computed through libtomcrypt's
// hash-descriptor registry.
#pragma once

#include <stdint.h>
#include <tomcrypt.h>

// A mixed-hash state is the library's own hash-state record
// (union Hash_state, alias hash_state), kept on the caller's stack: the
// library's SHA-256 state sits where its SHA-256 functions expect it and
// the Keccak-256 sponge lies beside it in the same record (sha3_256.h).

// Descriptors "mixed" (ID 20, 64-byte digest) and "sha3_256" (ID 21,
// Keccak-256 with the original 0x01 padding, 32-byte digest).
extern const struct ltc_hash_descriptor mixed_desc;
extern const struct ltc_hash_descriptor keccak256_desc;

// Registers "mixed", "sha256" and "sha3_256" (again on every call; an
// already registered descriptor keeps its slot) and starts the mixed hash
// on state. Prints "WARNING: Error registering mixed hash" and returns
// false when a registration fails.
bool initHash(Hash_state* state);
// Feeds length bytes to the mixed hash; true when that succeeded.
bool updateHash(Hash_state* state, const unsigned char* data, int32_t length);
// Finishes the mixed hash into a new 64-byte block that the caller owns
// (free()), or NULL on failure.
unsigned char* doFinal(Hash_state* state);

// The "mixed" descriptor's functions (0 for success).
int mixed_init(hash_state* md);
int mixed_process(hash_state* md, const unsigned char* in, unsigned long n);
int mixed_done(hash_state* md, unsigned char* out);
