// The "mixed" hash (SHA-256 || Keccak-256) and its descriptors.
#include "formats/sha3_256.h"

#include "formats/mixed.h"

#include <stdio.h>
#include <stdlib.h>

// Runs two hashes over the same data through libtomcrypt's descriptor table. A caller passes one
// state to initHash, then updateHash for each piece of data, then doFinal; these look up "mixed"
// by name and reach mixed_init, mixed_process and mixed_done through its function pointers.
// initHash must come first, since it fills the table as well as the state.
const int MIXED_DIGEST_SIZE = 64;
const int SHA256_SIZE = 32;

const struct ltc_hash_descriptor mixed_desc = {
    "mixed", 20, 64, 64, {1, 3, 14, 3, 2, 52}, 6,
    &mixed_init, &mixed_process, &mixed_done, NULL, NULL};

const struct ltc_hash_descriptor keccak256_desc = {
    "sha3_256", 21, 32, 64, {1, 3, 14, 3, 2, 53}, 6,
    &sha3_256_init, &sha3_256_process, &sha3_256_done, NULL, NULL};

bool initHash(Hash_state* state) {
    // register_hash hands back the existing slot of a descriptor that is
    // already in the table, so repeated calls take no new slots.
    bool registered = register_hash(&mixed_desc) != -1;
    // The call stands left of && so that it runs even when an earlier registration failed.
    registered = register_hash(&sha256_desc) != -1 && registered;
    registered = register_hash(&keccak256_desc) != -1 && registered;
    if (!registered) {
        printf("WARNING: Error registering mixed hash");
        fflush(stdout);
        return false;
    }
    hash_descriptor[find_hash("mixed")].init(state);
    return true;
}

bool updateHash(Hash_state* state, const unsigned char* data, int32_t length) {
    int index = find_hash("mixed");
    // A negative length would turn into a huge count in the cast to unsigned long below.
    if (index < 0 || length < 0) return false;
    return hash_descriptor[index].process(state, data, (unsigned long)length) == CRYPT_OK;
}

unsigned char* doFinal(Hash_state* state) {
    int index = find_hash("mixed");
    if (index < 0) return NULL;
    unsigned char* digest = (unsigned char*)malloc(MIXED_DIGEST_SIZE);
    if (!digest) return NULL;
    if (hash_descriptor[index].done(state, digest) != CRYPT_OK) {
        free(digest);
        return NULL;
    }
    return digest;
}

int mixed_init(hash_state* md) {
    LTC_ARGCHK(md != NULL);
    sha256_init(md);
    sha3_256_init(md);
    return CRYPT_OK;
}

int mixed_process(hash_state* md, const unsigned char* in, unsigned long n) {
    // Both hashes take the data even if the first reports an error; SHA-256's error code wins.
    int shaResult = sha256_process(md, in, n);
    int keccakResult = sha3_256_process(md, in, n);
    return shaResult != CRYPT_OK ? shaResult : keccakResult;
}

int mixed_done(hash_state* md, unsigned char* out) {
    sha256_done(md, out);
    // SHA-256 fills bytes 0 to 31 of out, Keccak-256 bytes 32 to 63.
    sha3_256_done(md, out + SHA256_SIZE);
    return CRYPT_OK;
}
