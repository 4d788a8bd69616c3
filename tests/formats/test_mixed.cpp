// The "mixed" hash through the descriptor registry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto_test_util.h"
#include "formats/mixed.h"

namespace {

// Runs the whole sequence of initHash, one updateHash per piece and doFinal. An empty list makes
// no update call at all, which must give the digest of no data.
std::string mixedHex(const std::vector<std::string>& pieces) {
    Hash_state state;
    EXPECT_TRUE(initHash(&state));
    for (const std::string& piece : pieces) {
        EXPECT_TRUE(updateHash(&state, (const unsigned char*)piece.data(), (int32_t)piece.size()));
    }
    unsigned char* digest = doFinal(&state);
    EXPECT_TRUE(digest != NULL);
    // The expectation above only records a failure and goes on, so a NULL digest has to be caught
    // here before it is read.
    if (!digest) return "";
    std::string hex = toHex(digest, 64);
    // doFinal hands over an allocated block of 64 bytes that the caller frees.
    free(digest);
    return hex;
}

TEST(MixedHash, PublishedVectors) {
    // The digest is two 32-byte halves: SHA-256 of the data, then Keccak-256 of the same data.
    const std::string abc =
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
        "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45";
    const std::string empty =
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
        "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
    // The digest member is a reference to one of the two strings above, which therefore have to
    // outlive the table.
    const struct {
        std::vector<std::string> pieces;
        const std::string& digest;
    } cases[] = {
        {{"abc"}, abc},
        {{"a", "bc"}, abc},
        {{"", "ab", "", "c", ""}, abc},
        {{}, empty},
        {{""}, empty},
    };
    for (const auto& c : cases) EXPECT_EQ(c.digest, mixedHex(c.pieces)) << c.pieces.size() << " pieces";
}

// Both halves over data that crosses SHA-256's and Keccak's block sizes,
// fed in pieces, against p2sign.py (hashlib's SHA-256 and its own Keccak).
TEST(MixedHash, MatchesIndependentImplementation) {
    // 55 bytes is the most that SHA-256 pads within one 64-byte block, since the padding needs a
    // marker byte and 8 length bytes; 56 needs a second block. 135 to 137 surround Keccak's block
    // of 136.
    const size_t lengths[] = {55, 56, 63, 64, 65, 135, 136, 137, 1000, 50001};
    std::string script = "for n in [";
    for (size_t n : lengths) script += std::to_string(n) + ",";
    script += "]:\n    print(n, p.mixed(bytes((i * 13 + 5) % 256 for i in range(n))).hex())\n";
    std::map<std::string, std::string> expected = parseNamedLines(runWithP2sign(script));
    ASSERT_EQ(sizeof(lengths) / sizeof(lengths[0]), expected.size()) << "python3 tools/p2sign.py did not run";

    for (size_t n : lengths) {
        std::string data(n, '\0');
        // The same bytes as the script's (i * 13 + 5) % 256; the formulas have to change together.
        for (size_t i = 0; i < n; i++) data[i] = (char)(i * 13 + 5);
        EXPECT_EQ(expected[std::to_string(n)], mixedHex({data})) << "length " << n;
        std::vector<std::string> pieces;
        // The position advances by the old step before the next one is computed, so the pieces
        // join without gaps. The steps run 1, 4, 13, 40, 121, 364, 92 and so on, and the + 1 keeps
        // them from becoming zero. substr shortens the last piece.
        for (size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 1001 + 1) {
            pieces.push_back(data.substr(at, step));
        }
        EXPECT_EQ(expected[std::to_string(n)], mixedHex(pieces)) << "length " << n << " in pieces";
    }
}

TEST(MixedHash, RepeatedInitRegistersEachDescriptorOnce) {
    Hash_state state;
    ASSERT_TRUE(initHash(&state));
    // find_hash gives a table index, or -1 for an unknown name. The indexes are kept to show that
    // later calls leave the descriptors in their slots.
    int mixed = find_hash("mixed"), sha256 = find_hash("sha256"), keccak = find_hash("sha3_256");
    ASSERT_GE(mixed, 0);
    ASSERT_GE(sha256, 0);
    ASSERT_GE(keccak, 0);
    for (int i = 0; i < 100; i++) ASSERT_TRUE(initHash(&state));
    EXPECT_EQ(mixed, find_hash("mixed"));
    EXPECT_EQ(sha256, find_hash("sha256"));
    EXPECT_EQ(keccak, find_hash("sha3_256"));
    int slots = 0;
    // The whole table is scanned because find_hash stops at the first match and would not reveal a
    // second copy.
    for (int i = 0; i < TAB_SIZE; i++) {
        const char* name = hash_descriptor[i].name;
        if (name && (std::string(name) == "mixed" || std::string(name) == "sha256" || std::string(name) == "sha3_256")) slots++;
    }
    EXPECT_EQ(3, slots);
}

// With no free slot left for "mixed", initHash warns (no line end) and
// gives false. The table is restored afterwards.
TEST(MixedHash, FullTableGivesTheWarningAndFalse) {
    std::vector<ltc_hash_descriptor> saved(hash_descriptor, hash_descriptor + TAB_SIZE);
    // Earlier tests in this process may have registered "mixed", and initHash would then need no
    // free slot.
    unregister_hash(&mixed_desc);
    ltc_hash_descriptor filler = sha256_desc;
    filler.name = "filler";
    for (int i = 0; i < TAB_SIZE; i++) {
        // A slot without a name is a free one, so only those are filled and the real descriptors
        // stay in place.
        if (hash_descriptor[i].name == NULL) hash_descriptor[i] = filler;
    }
    Hash_state state;
    testing::internal::CaptureStdout();
    bool started = initHash(&state);
    std::string out = testing::internal::GetCapturedStdout();
    // The table is shared by the whole process, so it is put back before the checks, whatever
    // their outcome.
    std::copy(saved.begin(), saved.end(), hash_descriptor);
    EXPECT_FALSE(started);
    EXPECT_EQ("WARNING: Error registering mixed hash", out);
    EXPECT_EQ(-1, find_hash("filler"));
}

TEST(MixedHash, KeccakDescriptorGivesTheSubmissionDigest) {
    Hash_state state;
    ASSERT_TRUE(initHash(&state));
    // The descriptor is registered under the name "sha3_256" but gives the original Keccak
    // padding's digest, which differs from the FIPS 202 one.
    int keccak = find_hash("sha3_256");
    ASSERT_GE(keccak, 0);
    EXPECT_EQ(32u, hash_descriptor[keccak].hashsize);
    unsigned char out[32];
    // Goes in as the room available and comes back as the number of bytes written.
    unsigned long outLength = sizeof(out);
    ASSERT_EQ(CRYPT_OK, hash_memory(keccak, (const unsigned char*)"abc", 3, out, &outLength));
    EXPECT_EQ("4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45", toHex(out, outLength));
}

TEST(MixedHash, NegativeLengthIsRefused) {
    Hash_state state;
    ASSERT_TRUE(initHash(&state));
    EXPECT_FALSE(updateHash(&state, (const unsigned char*)"abc", -1));
    // The state is untouched: the digest is still that of no data.
    unsigned char* digest = doFinal(&state);
    ASSERT_TRUE(digest != NULL);
    // Only the first 32 of the 64 bytes are compared, the SHA-256 half.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", toHex(digest, 32));
    free(digest);
}

}  // namespace
