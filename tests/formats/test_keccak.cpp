// Keccak-256 sponge: published vectors, block boundaries against the
// independent Python implementation, pieces and the sponge's states.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto_test_util.h"
#include "formats/keccak.h"

namespace {

// One-shot digest as hex text. The length goes to crypto_hash in bytes, unlike the bit count that
// Update takes.
std::string keccakHex(const std::string& data) {
    unsigned char out[32];
    EXPECT_EQ(0, crypto_hash(out, (const unsigned char*)data.data(), data.size()));
    return toHex(out, 32);
}

// Feeds data in pieces of the given sizes (cycled) through the sponge.
std::string keccakInPieces(const std::vector<unsigned char>& data, const std::vector<size_t>& sizes) {
    // The sizes list must not be empty and must hold a nonzero size, or the loop below could not
    // advance.
    Keccak_state sponge;
    EXPECT_EQ(0, Init(&sponge));
    size_t at = 0;
    for (size_t i = 0; at < data.size(); i++) {
        // The last piece is cut to what is left. With 10 bytes and sizes {7, 200, 3} the pieces
        // are 7 and 3 bytes.
        size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
        // Update counts its input in bits, hence the factor of 8.
        EXPECT_EQ(0, Update(&sponge, data.data() + at, 8ULL * n));
        at += n;
    }
    unsigned char out[32];
    EXPECT_EQ(0, Final(&sponge, out, 32));
    return toHex(out, 32);
}

// Must stay the same formula as in the Python script below, (i * 7 + 3) % 256; the cast to a byte
// does the modulo.
std::vector<unsigned char> pattern(size_t length) {
    std::vector<unsigned char> data(length);
    for (size_t i = 0; i < length; i++) data[i] = (unsigned char)(i * 7 + 3);
    return data;
}

struct Vector {
    std::string input;
    const char* digest;
};

TEST(Keccak256, PublishedVectors) {
    const Vector vectors[] = {
        {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
        {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
        // 135 bytes: the padding is the single byte 0x81.
        {std::string(135, 'a'), "34367dc248bbd832f4e3e69dfaac2f92638bd0bbd18f2912ba4ef454919cf446"},
        // 136 bytes: a whole block, then a block of padding only.
        {std::string(136, 'a'), "a6c4d403279fe3e0af03729caada8374b5ca54d8065329a3ebcaeb4b60aa386e"},
    };
    // Each vector is hashed in one call and again one byte at a time, so the queue inside the
    // sponge is filled in single steps up to the block limit.
    for (const Vector& v : vectors) {
        EXPECT_EQ(v.digest, keccakHex(v.input)) << "length " << v.input.size();
        std::vector<unsigned char> bytes(v.input.begin(), v.input.end());
        EXPECT_EQ(v.digest, keccakInPieces(bytes, {1})) << "byte by byte, length " << v.input.size();
    }
}

// Every length around the first two block boundaries and a few longer
// ones, one-shot and in awkward pieces, against p2sign.py.
TEST(Keccak256, MatchesIndependentImplementationAcrossBlockBoundaries) {
    std::vector<size_t> lengths;
    // The run from 0 to 290 covers both sides of the boundaries at 136 and 272 bytes. The next
    // list adds the third boundary, 408, and longer inputs.
    for (size_t n = 0; n <= 290; n++) lengths.push_back(n);
    for (size_t n : {407, 408, 409, 1000, 4096, 20000}) lengths.push_back(n);

    std::string script = "for n in [";
    // The comma left after the last number is valid in a Python list.
    for (size_t n : lengths) script += std::to_string(n) + ",";
    script += "]:\n    print(n, p.keccak256(bytes((i * 7 + 3) % 256 for i in range(n))).hex())\n";
    // The script prints one line per length, the number and then the digest, so the map is keyed
    // by the length as text.
    std::map<std::string, std::string> expected = parseNamedLines(runWithP2sign(script));
    // Stops here if the script gave no output; otherwise every lookup below would add an empty
    // entry and fail with a misleading message.
    ASSERT_EQ(lengths.size(), expected.size()) << "python3 tools/p2sign.py did not run";

    // The piece sizes meet the 136-byte block in different ways: all at once, byte by byte, one
    // short and then exactly full, one over, unevenly, and exactly one block at a time.
    const std::vector<std::vector<size_t>> pieceSizes = {{1000000}, {1}, {135, 1}, {137}, {7, 200, 3}, {136}};
    for (size_t n : lengths) {
        std::vector<unsigned char> data = pattern(n);
        unsigned char out[32];
        ASSERT_EQ(0, crypto_hash(out, data.data(), n));
        EXPECT_EQ(expected[std::to_string(n)], toHex(out, 32)) << "length " << n;
        for (const std::vector<size_t>& sizes : pieceSizes) {
            EXPECT_EQ(expected[std::to_string(n)], keccakInPieces(data, sizes))
                << "length " << n << ", first piece " << sizes[0];
        }
    }
}

TEST(Keccak256, WholeBlocksAreReadFromUnalignedInput) {
    // One spare byte in front lets the input start at an odd offset, followed by exactly three
    // whole blocks. The same bytes in a vector of their own give the reference digest.
    std::vector<unsigned char> buffer(1 + 3 * 136);
    for (size_t i = 0; i < buffer.size(); i++) buffer[i] = (unsigned char)(i * 31);
    std::vector<unsigned char> aligned(buffer.begin() + 1, buffer.end());
    unsigned char a[32], b[32];
    ASSERT_EQ(0, crypto_hash(a, buffer.data() + 1, aligned.size()));
    ASSERT_EQ(0, crypto_hash(b, aligned.data(), aligned.size()));
    EXPECT_EQ(toHex(b, 32), toHex(a, 32));
}

TEST(Keccak256, FinishedSpongeRefusesInputAndSecondFinal) {
    Keccak_state sponge;
    unsigned char out[32];
    ASSERT_EQ(0, Init(&sponge));
    ASSERT_EQ(0, Update(&sponge, (const unsigned char*)"abc", 24));
    ASSERT_EQ(0, Final(&sponge, out, 32));
    // A value of -1 in bitsInQueue marks the sponge as finished, and both Update and Final then
    // return 1.
    EXPECT_EQ(-1, sponge.bitsInQueue);
    EXPECT_EQ(1, Update(&sponge, (const unsigned char*)"d", 8));
    EXPECT_EQ(1, Final(&sponge, out, 32));
    // Init makes it usable again.
    ASSERT_EQ(0, Init(&sponge));
    ASSERT_EQ(0, Update(&sponge, (const unsigned char*)"abc", 24));
    ASSERT_EQ(0, Final(&sponge, out, 32));
    EXPECT_EQ("4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45", toHex(out, 32));
}

TEST(Keccak256, PartialByteMayOnlyComeLast) {
    Keccak_state sponge;
    ASSERT_EQ(0, Init(&sponge));
    // 12 bits are one whole byte and half of another. The queue then no longer ends on a byte
    // boundary, so the next Update is refused, but Final still accepts the state.
    ASSERT_EQ(0, Update(&sponge, (const unsigned char*)"ab", 12));
    EXPECT_EQ(12, sponge.bitsInQueue);
    EXPECT_EQ(1, Update(&sponge, (const unsigned char*)"c", 8));
    unsigned char out[32];
    EXPECT_EQ(0, Final(&sponge, out, 32));
}

TEST(Keccak256, KeccakFRefusesMoreLanesThanTheRate) {
    uint64_t lanes[25] = {0};
    // The rate is 17 lanes of 8 bytes, 136 bytes in all. The input holds 18 lanes so that even the
    // count to be refused describes memory that exists.
    unsigned char input[18 * 8] = {0};
    EXPECT_EQ(1, KeccakF(lanes, input, 18));
    EXPECT_EQ(1, KeccakF(lanes, input, -1));
    EXPECT_EQ(0, KeccakF(lanes, input, 17));
}

}  // namespace
