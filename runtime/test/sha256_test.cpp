/*
 * Checks the SHA-256 functions against known digests. The table in vectors() feeds three loops,
 * for the hex text, the eight state words and the 64-bit fold, so a row added there is tested in
 * all three forms. The remaining cases use literals to pin the bit-length entry point and the
 * hashing of 16-bit text.
 */
#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string hex_of(const std::string& message) {
    char out[65];
    out[64] = '#';  // must stay untouched: no terminator is written
    sha256_hex_bytes(message.data(), message.size(), out);
    EXPECT_EQ(out[64], '#');
    // The length is given because the 64 digits have no terminator to stop at.
    return std::string(out, 64);
}

// FIPS 180-4 examples and the usual long-message vectors, plus padding boundaries
// (55 bytes fit one final block, 56 need two; 64 and 120 straddle block edges).
struct Vector {
    const char* name;
    std::string message;
    // Must be 64 lower-case hex digits: the tests compare it as text and also cut it into eight
    // words of eight digits.
    const char* digest;
};

const std::vector<Vector>& vectors() {
    static const std::vector<Vector> v = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"119 a", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"120 a", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    return v;
}

TEST(Sha256, StandardVectorsInHex) {
    for (const auto& v : vectors()) EXPECT_EQ(hex_of(v.message), v.digest) << v.name;
}

TEST(Sha256, StateWordsAreTheDigestInOrder) {
    for (const auto& v : vectors()) {
        uint32_t state[8];
        // This entry point counts bits. Widening before the multiplication keeps the product in 64
        // bits whatever the width of size_t.
        sha256_bits(v.message.data(), uint64_t(v.message.size()) * 8, state);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(state[i], std::stoul(std::string(v.digest + 8 * i, 8), nullptr, 16)) << v.name << " H" << i;
    }
}

TEST(Sha256, HexFromBitsMatchesBytes) {
    char from_bits[64];
    sha256_hex_bits("abc", 24, from_bits);
    EXPECT_EQ(std::string(from_bits, 64), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, WideTextIsHashedAsItsCodeUnits) {
    const char16_t text[] = u"abc";
    char out[64];
    // 48 bits are the six bytes of the three units, without the literal's terminator. The byte
    // order noted here is that of a little-endian machine.
    sha256_hex_bits(text, 3 * 16, out);  // bytes 61 00 62 00 63 00
    EXPECT_EQ(std::string(out, 64), "13e228567e8249fce53337f25d7970de3bd68ab2653424c7b8f9fd05e33caedf");
}

TEST(Sha256, FoldIsXorOfWordPairs) {
    for (const auto& v : vectors()) {
        uint64_t expected = 0;
        for (int i = 0; i < 8; i += 2) {
            const uint64_t lo = std::stoull(std::string(v.digest + 8 * i, 8), nullptr, 16);
            const uint64_t hi = std::stoull(std::string(v.digest + 8 * i + 8, 8), nullptr, 16);
            // The shift binds before the or, so the first word of each pair fills the low half.
            // For "abc" the low half is ba7816bf ^ 414140de ^ b00361a3 ^ b410ff61 = ff2ac8a3.
            expected ^= lo | hi << 32;
        }
        EXPECT_EQ(sha256_fold64(v.message.data(), v.message.size()), expected) << v.name;
    }
    // A fixed value, independent of the pairing arithmetic in the loop above.
    EXPECT_EQ(sha256_fold64("abc", 3), 0xb6b882f8ff2ac8a3ull);
}

}  // namespace
