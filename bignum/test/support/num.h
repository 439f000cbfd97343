#pragma once
// A BigFloat on its own buffer for the tests: `capacity` words and one spare word above them, every word
// set to `fill` (a poison value lets a test see words written past the capacity).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bignum/bigfloat.h"

namespace bignum_test {

struct Num {
    std::vector<uint64_t> buf;
    BigFloat f;
    explicit Num(uint64_t capacity, uint64_t fill = 0) : buf(capacity + 1, fill) { f.bind(buf.data(), capacity); }
    // The value w·2^(64·exp) with its sign, in a capacity `extra` words above its length.
    Num(const std::vector<uint64_t>& w, int64_t exp, uint8_t sign = 1, uint64_t extra = 4, uint64_t fill = 0)
        : Num(w.size() + extra, fill) {
        std::copy(w.begin(), w.end(), buf.begin());
        f.L = w.size();
        f.exp = exp;
        f.sign = sign;
    }
};

inline Num make(const std::vector<uint64_t>& w, int64_t exp, uint8_t sign = 1, uint64_t extra = 4) {
    return Num(w, exp, sign, extra);
}

}  // namespace bignum_test
