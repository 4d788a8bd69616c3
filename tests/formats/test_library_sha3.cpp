// The library's own FIPS 202 SHA3-256 must survive beside our Keccak-256
// descriptor, whose functions share its names in C++ linkage.
#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <string>

#include "crypto_test_util.h"
#include "formats/mixed.h"

namespace {

std::string librarySha3(const std::string& data) {
    hash_state md;
    unsigned char out[32];
    EXPECT_EQ(CRYPT_OK, sha3_256_init(&md));  // the library's C function
    EXPECT_EQ(CRYPT_OK, sha3_process(&md, (const unsigned char*)data.data(), data.size()));
    EXPECT_EQ(CRYPT_OK, sha3_done(&md, out));
    return toHex(out, 32);
}

TEST(LibrarySha3, StillGivesFips202Digests) {
    Hash_state state;
    ASSERT_TRUE(initHash(&state));  // our descriptors are registered in this program too
    EXPECT_EQ("a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a", librarySha3(""));
    EXPECT_EQ("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532", librarySha3("abc"));

    // Its descriptor's function is the library's too.
    hash_state md;
    unsigned char out[32];
    ASSERT_EQ(CRYPT_OK, sha3_256_desc.init(&md));
    ASSERT_EQ(CRYPT_OK, sha3_256_desc.process(&md, (const unsigned char*)"abc", 3));
    ASSERT_EQ(CRYPT_OK, sha3_256_desc.done(&md, out));
    EXPECT_EQ("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532", toHex(out, 32));
    EXPECT_NE(sha3_256_desc.init, hash_descriptor[find_hash("sha3_256")].init);
}

}  // namespace
