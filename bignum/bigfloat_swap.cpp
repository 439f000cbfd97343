/*
 * Loads the top words of a swap-resident number into memory, raising the exponent by the count of
 * low words dropped.
 */
#include "bignum/bigfloat.h"

#include <algorithm>

#include "runtime/exception.h"
#include "storage/swap_float.h"

void BigFloatR::set_GFPs(const SwapFloat& s, uint64_t p) {
    const uint64_t c = std::min(s.L, p + 2);
    require("BigFloatR::set_GFPs()", c);
    T = base;
    exp = s.exp + static_cast<int64_t>(s.L - c);
    L = c;
    sign = s.sign;
    if (c != 0) s.swap_file->read(s.T + 8 * (s.L - c), 8 * c, T);
}
