/*
 * Tests the checksum of a validation report: a code of 64 lowercase hex digits made from the
 * report text, two times and a seed. Codes go from make_validation_code, or from
 * append_validation_checksum for the whole block, into check_validation_code, which must give back
 * the times for the untouched text and refuse a changed text or code. The power function and
 * constants for arithmetic modulo 2^61 - 1 are tested on their own.
 */
#include "testers/validation_checksum.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

constexpr uint64_t kP = 0x1fffffffffffffffULL;

// Ends with the "----" line, where the checksummed text stops; the checksum block is appended
// after it.
std::wstring sample_report() {
    return L"\xFEFFValidation Version:    1.2\r\n\r\nProgram:               numbrook\r\n"
           L"Decimal Digits:        1,000,000\r\n\r\nEvent Log:\r\nline\r\n\r\n----";
}

}  // namespace

TEST(ValidationChecksum, CodeCarriesBothTimesInSinglePrecision) {
    const double times[][2] = {{1234.5678, 1300.25}, {0.0, 0.0}, {0.001, 86400.5}, {3.0e7, 1.0e-3}};
    for (const auto& t : times) {
        std::string code = make_validation_code(sample_report(), t[0], t[1], 12345);
        ASSERT_EQ(code.size(), 64u);
        for (char c : code) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << code;
        // -1 is none of the expected times, so the 0.0 case can't pass on outputs the check left
        // alone.
        float a = -1, b = -1;
        ASSERT_TRUE(check_validation_code(code, sample_report(), a, b)) << code;
        EXPECT_EQ(a, float(t[0]));
        EXPECT_EQ(b, float(t[1]));
    }
}

TEST(ValidationChecksum, AnyChangedCharacterOfTheMessageIsRejected) {
    const std::wstring text = sample_report();
    std::string code = make_validation_code(text, 10.5, 11.5, 7);
    // Offset 0 is the byte-order mark, 24 the "1" of version 1.2, and the last one a dash of the
    // end line.
    for (std::size_t at : {std::size_t(0), std::size_t(24), text.size() / 2, text.size() - 1}) {
        std::wstring bad = text;
        bad[at] = bad[at] == L'1' ? L'2' : L'1';
        float a, b;
        EXPECT_FALSE(check_validation_code(code, bad, a, b)) << "changed at " << at;
    }
    float a, b;
    EXPECT_FALSE(check_validation_code(code, text + L"-", a, b));
}

TEST(ValidationChecksum, ChangedOrUppercasedCodeIsRejected) {
    const std::wstring text = sample_report();
    std::string code = make_validation_code(text, 10.5, 11.5, 99);
    // Flip a digit in the high part of each salt word (the check bits) and of each payload.
    for (std::size_t at : {0u, 2u, 16u, 20u, 32u, 34u, 48u, 52u}) {
        std::string bad = code;
        bad[at] = bad[at] == '0' ? '1' : '0';
        float a, b;
        EXPECT_FALSE(check_validation_code(bad, text, a, b)) << "digit " << at << " of " << code;
    }
    std::string upper = code;
    bool has_letter = false;
    for (char& c : upper)
        if (c >= 'a' && c <= 'f') {
            c = char(std::toupper(c));
            has_letter = true;
        }
    // Without a letter the uppercased copy would equal the valid code and be accepted.
    ASSERT_TRUE(has_letter) << code;
    float a, b;
    EXPECT_FALSE(check_validation_code(upper, text, a, b));
    EXPECT_FALSE(check_validation_code(code.substr(0, 63), text, a, b));
}

TEST(ValidationChecksum, SaltsFollowTheSeed) {
    const std::wstring text = sample_report();
    EXPECT_EQ(make_validation_code(text, 1, 2, 5), make_validation_code(text, 1, 2, 5));
    EXPECT_NE(make_validation_code(text, 1, 2, 5), make_validation_code(text, 1, 2, 6));
}

TEST(ValidationChecksum, AppendedBlockLayout) {
    std::wstring text = sample_report();
    append_validation_checksum(text, 1.0, 2.0);
    const std::wstring head = sample_report() + L"\r\n\r\nChecksum:   ";
    // After the sample text come 4 line-end characters, the 12 of the key with its blanks, 64
    // digits and a final line end.
    ASSERT_EQ(text.size(), head.size() + 64 + 2);
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    std::wstring w = text.substr(head.size(), 64);
    float a, b;
    EXPECT_TRUE(check_validation_code(std::string(w.begin(), w.end()), sample_report(), a, b));
}

TEST(ValidationChecksum, PowersModuloTheMersennePrime) {
    // Fermat: g^(p-1) = 1; g^(p-2) is the inverse of g; small powers by repeated multiplication.
    EXPECT_EQ(m61_pow(checksum_generator, kP - 1), 1u);
    // Both factors can be near 2^61, so the product needs up to 122 bits before it is reduced.
    unsigned __int128 inv = (unsigned __int128)m61_pow(checksum_generator, kP - 2) * checksum_generator;
    EXPECT_EQ(uint64_t(inv % kP), 1u);
    uint64_t acc = 1;
    for (int e = 0; e < 20; e++) {
        EXPECT_EQ(m61_pow(3, uint64_t(e)), acc) << e;
        acc = uint64_t((unsigned __int128)acc * 3 % kP);
    }
    // p - 1 is -1 modulo p, so its square is 1.
    EXPECT_EQ(m61_pow(kP - 1, 2), 1u);
    EXPECT_LE(checksum_split_mask, (uint64_t(1) << 60) - 1);
    EXPECT_NE(checksum_generator % kP, 0u);
}
