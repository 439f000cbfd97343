// Paths between the program's wide strings and the system's bytes: UTF-8 decoded, and any byte that is
// not valid UTF-8 carried through unchanged.
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring wide;  // what the bytes decode to
};

TEST(Utf8, DecodesValidTextAndCarriesEveryOtherByte) {
    const Utf8Case cases[] = {
        {"ascii", "out/Pi - Dec.txt", L"out/Pi - Dec.txt"},
        {"two, three and four bytes", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", L"\u00e9\u65e5\U0001F600"},
        {"largest code point", "\xf4\x8f\xbf\xbf", L"\U0010FFFF"},
        {"lone continuation byte", "a\x80z", L"a\xDC80z"},
        {"overlong slash", "\xc0\xaf", L"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xed\xa0\x80", L"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
        {"cut short at the end", "x\xe6\x97", L"x\xDCE6\xDC97"},
        {"Latin-1, not UTF-8", "caf\xe9/", L"caf\xDCE9/"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(utf8_to_w(c.bytes), c.wide) << c.name;
        EXPECT_EQ(w_to_utf8(c.wide), c.bytes) << c.name;
    }
}

TEST(Utf8, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; b++) all += char(b);
    all += "\xe2\x82\xac\xc3";
    EXPECT_EQ(w_to_utf8(utf8_to_w(all)), all);
}

}  // namespace
