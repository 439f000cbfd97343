#pragma once
// Known digits of the constants (data/constants_digits.txt, computed outside this program) and the
// decimal text of a computed value for comparing with them.
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bignum/bigfloat.h"
#include "series/test/support/ref_int.h"

namespace constant_digits {

// The working precision in 64-bit words of a computation of `dec` decimal digits: log16(10) hexadecimal
// digits per decimal digit, 16 per word, and two guard words.
inline uint64_t words_for(uint64_t dec) { return (uint64_t(double(dec) * 0.8304820237218407) + 1) / 16 + 2; }

// name -> "integer.fraction" (5000 digits after the point).
inline const std::map<std::string, std::string>& known() {
    static const std::map<std::string, std::string> digits = [] {
        std::map<std::string, std::string> m;
        std::string path = __FILE__;
        path = path.substr(0, path.rfind('/')) + "/../data/constants_digits.txt";
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const size_t colon = line.find(':');
            m[line.substr(0, colon)] = line.substr(colon + 1);
        }
        return m;
    }();
    return digits;
}

// "integer.fraction" of a non-negative value below 2^64, with `count` digits after the point.
inline std::string text_of(const BigFloat& x, size_t count) {
    if (x.sign == 0 && x.L != 0) return "negative";
    std::vector<uint64_t> fraction;
    for (int64_t pos = x.exp < 0 ? x.exp : 0; pos < 0; ++pos) fraction.push_back(x.word_at(pos));
    return std::to_string(x.word_at(0)) + "." + ref::fraction_digits(fraction, count);
}

// The known text cut to `count` digits after the point.
inline std::string known_text(const std::string& name, size_t count) {
    const std::string& s = known().at(name);
    return s.substr(0, s.find('.') + 1 + count);
}

}  // namespace constant_digits
