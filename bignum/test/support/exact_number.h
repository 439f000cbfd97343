#pragma once
// An ExactFloatR on its own buffer (one spare word above the capacity), for the product tests.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bignum/exact_float.h"
#include "bignum/test/support/ref_arith.h"

namespace bignum_test {

struct Exact {
    std::vector<uint64_t> buf;
    ExactFloatR f;
    explicit Exact(uint64_t capacity) : buf(capacity + 1, 0) { f.bind(buf.data(), capacity); }
};

// The words w at exponent exp, with their residue, and two words of room above them.
inline Exact make_exact(const ref::Words& w, int64_t exp) {
    Exact n(w.size() + 2);
    std::copy(w.begin(), w.end(), n.buf.begin());
    n.f.set_length(w.size(), exp);
    return n;
}

}  // namespace bignum_test
