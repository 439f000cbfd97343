#pragma once
// The workbench of the swap-mode series tests: the real product engines with twiddle tables (the RAM swap
// space, work buffer and captured console are the swap-number tests' SwapSpace); numbers as signed values
// of exact integers for the references the tests compute on their own.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bignum/test/support/ref_arith.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "runtime/console.h"
#include "runtime/status_line.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "storage/swap_float.h"
#include "swapnum/test/support/swap_numbers.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace series_fixture {

// Twiddle tables for products of up to `bits` bits, with every engine registered.
struct Tables {
    nb::test::AlignedBuffer buffer;
    TwiddleTables tables{};
    explicit Tables(uint64_t bits) : buffer((register_all(), twiddle_tables_bytes(bits))) {
        build_twiddle_tables(tables, buffer.bytes(), bits);
    }

private:
    static int register_all() {
        nb::test::use_fastest_build();
        register_fft_engines();
        register_hnt_engines();
        register_vst_engines();
        return 0;
    }
};

// A signed value m * 2^(64 exp).
struct Value {
    ref::Words m;
    int64_t exp = 0;
    bool neg = false;
};

inline ref::Words words_of(const SwapFloat& x) {
    ref::Words w(x.L);
    if (x.L) x.swap_file->read(x.T, 8 * x.L, w.data());
    return w;
}

inline Value value_of(const SwapFloat& x) { return {ref::trim(words_of(x)), x.exp, x.L != 0 && x.sign == 0}; }

inline SwapFloat make(SwapDescriptor& d, const Value& v) {
    return SwapFloat::create_from_words(&d, nullptr, v.m.data(), v.m.size(), v.exp, v.neg ? 0 : 1, v.m.size() + 4);
}

// The magnitude with the exponent taken down to e <= exp.
inline ref::Words at(const Value& v, int64_t e) { return ref::shift_words(v.m, uint64_t(v.exp - e)); }

inline Value mul(const Value& a, const Value& b) { return {ref::trim(ref::mul(a.m, b.m)), a.exp + b.exp, a.neg != b.neg}; }

inline Value add(const Value& a, const Value& b, bool subtract = false) {
    const int64_t e = std::min(a.exp, b.exp);
    const ref::Words x = at(a, e), y = at(b, e);
    const bool bneg = b.neg != subtract;
    if (a.neg == bneg) return {ref::trim(ref::add(x, y)), e, a.neg};
    if (ref::cmp(x, y) >= 0) return {ref::trim(ref::sub(x, y)), e, a.neg};
    return {ref::trim(ref::sub(y, x)), e, bneg};
}

inline int64_t top(const Value& v) { return v.exp + int64_t(ref::trim(v.m).size()); }

// Equal values, whatever the exponent of the lowest stored word.
inline ::testing::AssertionResult same_value(const SwapFloat& s, const Value& want) {
    const Value got = value_of(s);
    const Value d = add(got, want, true);
    if (d.m.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << (got.neg ? "-" : "+") << ref::hex(got.m) << " exp " << got.exp
                                         << ", want " << (want.neg ? "-" : "+") << ref::hex(want.m) << " exp "
                                         << want.exp;
}

// |s - want| below one unit of the word `words` words under position `top_pos`.
inline ::testing::AssertionResult close_value(const SwapFloat& s, const Value& want, int64_t top_pos, uint64_t words) {
    const Value got = value_of(s);
    const Value d = add(got, want, true);
    if (d.m.empty() || top(d) <= top_pos - int64_t(words)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "difference reaches position " << top(d) - 1 << ", allowed below "
                                         << top_pos - int64_t(words) << " (got " << ref::hex(got.m) << " exp "
                                         << got.exp << ")";
}

inline Value random_value(std::mt19937_64& rng, uint64_t n, int64_t exp) {
    ref::Words w = ref::random_words(rng, n);
    if (w.back() == 0) w.back() = 1;
    return {w, exp, false};
}

}  // namespace series_fixture
