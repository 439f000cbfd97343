/*
 * Builds tables for the transform tests and computes their expected results without the transform
 * under test. Products come from plain long multiplication or, for long operands, from the
 * floating-point FFT. The ring reductions take such a full product and fold it, and the residue
 * gives a cheap check where comparing words costs too much. Only the table cache is shared state,
 * and a lock guards it.
 */
#include "vst_fixture.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "fft/fft_size_table.h"
#include "fft/fft_transform.h"
#include "runtime/hash.h"

namespace vst_test {

const TwiddleTables& tables_for(int k, int odd) {
    static std::mutex lock;
    static std::map<int, std::unique_ptr<ShallowTables>> built;
    // The lock is held through the build, so concurrent first callers of a slot get one build. The
    // returned reference stays valid because the static map owns each entry on the heap and
    // nothing erases it.
    std::lock_guard<std::mutex> guard(lock);
    const int slot = vst_primeset_slot(k, odd);
    auto& t = built[slot];
    if (!t) t = std::make_unique<ShallowTables>(k, odd, vst_primeset_levels(vst_primeset_table()[slot]));
    return t->tables;
}

std::vector<uint32_t> random_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<uint32_t> v(n);
    for (auto& w : v) w = static_cast<uint32_t>(rng());
    return v;
}

std::vector<uint32_t> schoolbook(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t c = 0;
        for (size_t j = 0; j < b.size(); j++) {
            // Cannot overflow: (2^32-1)^2 plus an old word and a carry, each at most 2^32-1, is
            // exactly 2^64-1.
            c += uint64_t(a[i]) * b[j] + r[i + j];
            r[i + j] = uint32_t(c);
            c >>= 32;
        }
        for (size_t j = i + b.size(); c; j++) {
            c += r[j];
            r[j] = uint32_t(c);
            c >>= 32;
        }
    }
    return r;
}

vst_length_t row(int64_t k, int64_t odd, int64_t L) { return {k, odd, L, vst_row_bits(k, odd, L)}; }

std::vector<uint32_t> fft_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    const uint64_t bits = (a.size() + b.size()) * 32;
    FFT_TwiddleBuilder builder(bits);
    Buffer tb(builder.total_bytes);
    TwiddleTables tables{bits, 0x100000, static_cast<char*>(tb.data()), nullptr};
    builder.build(static_cast<char*>(tb.data()));
    FFT_Transform t(bits, &tables);
    Buffer scratch(fft_max_work_bytes(bits));
    // The filler makes a word the transform fails to write show up in a comparison.
    std::vector<uint32_t> out(a.size() + b.size(), 0xdeadbeef);
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    return out;
}

uint64_t m61_of(const uint32_t* x, uint64_t n) {
    uint64_t h = 0;
    // Horner's rule from the top word down: words {5, 1} give 1, then 1 * 2^32 + 5.
    for (uint64_t i = n; i-- > 0;) h = m61_add(m61_mul(h, uint64_t(1) << 32), x[i] % kM61);
    return h;
}

std::vector<uint32_t> reduce_cyclic(const std::vector<uint32_t>& p, uint64_t m) {
    std::vector<uint32_t> r(m, 0);
    // Needs m > 0, or base would never advance.
    for (uint64_t base = 0; base < p.size(); base += m) {
        uint64_t c = 0;
        for (uint64_t i = 0; i < m; i++) {
            c += uint64_t(r[i]) + (base + i < p.size() ? p[base + i] : 0);
            r[i] = uint32_t(c);
            c >>= 32;
        }
        // The wrapped carry stops within the m words, since a sum that overflowed leaves at most
        // 2^(32m)-2. With m = 1, {0xffffffff, 1} sums to 0 carry 1, which wraps to 1.
        for (uint64_t i = 0; c; i++) {  // 2^(32m) = 1
            c += r[i];
            r[i] = uint32_t(c);
            c >>= 32;
        }
    }
    // All ones is the second form of zero.
    bool ones = true;
    for (uint32_t w : r) ones = ones && w == 0xffffffffu;
    if (ones) r.assign(m, 0);
    return r;
}

std::vector<uint32_t> reduce_negacyclic(const std::vector<uint32_t>& p, uint64_t m, uint32_t& top) {
    // Alternating sum of the m-word parts, kept as a signed multi-word value with a wide top.
    std::vector<int64_t> acc(m + 1, 0);
    for (uint64_t base = 0, sign = 0; base < p.size(); base += m, sign ^= 1)
        for (uint64_t i = 0; i < m && base + i < p.size(); i++) acc[i] += sign ? -int64_t(p[base + i]) : p[base + i];
    int64_t c = 0;
    for (uint64_t i = 0; i < m; i++) {
        // The signed shift rounds down, so a negative sum leaves a word in 0..2^32-1 and a
        // negative carry.
        c += acc[i];
        acc[i] = c & 0xffffffff;
        c >>= 32;
    }
    // Value = words + c·2^N with 2^N = −1: subtract c at the bottom until no carry is left.
    while (c != 0) {
        int64_t d = -c;
        c = 0;
        for (uint64_t i = 0; i < m; i++) {
            d += acc[i];
            acc[i] = d & 0xffffffff;
            d >>= 32;
        }
        c = d;
        // Zero words with carry 1 are 2^N itself, reported through top. Without this exit the loop
        // would alternate between all ones with carry -1 and this state forever. With m = 1, {0,
        // 1} gives 0xffffffff carry -1, then 0 carry 1, so top = 1.
        if (c == 1 && std::all_of(acc.begin(), acc.begin() + m, [](int64_t w) { return w == 0; })) break;
    }
    top = c == 1 ? 1 : 0;
    std::vector<uint32_t> r(m);
    for (uint64_t i = 0; i < m; i++) r[i] = uint32_t(acc[i]);
    return r;
}

ShallowTables::ShallowTables(int k, int odd, uint64_t levels)
    : buffer(28 * sizeof(VST_PrimeSet) + vst_primeset_table_bytes(vst_primeset_table()[vst_primeset_slot(k, odd)],
                                                                  levels)) {
    // The set array sits at the front of the buffer and the one built set's tables follow it. The
    // other slots stay without tables, so lookups must use this (k, odd).
    VST_PrimeSet* sets = new (buffer.data()) VST_PrimeSet[28];
    VST_PrimeSet* set = &sets[vst_primeset_slot(k, odd)];
    set->init(vst_primeset_table()[vst_primeset_slot(k, odd)], levels);
    vst_primeset_build(set, reinterpret_cast<char*>(sets + 28));
    tables.bits = ~uint64_t(0);
    tables.reserved = 0x100000;
    tables.vst_sets = sets;
}

}  // namespace vst_test

// The RAM swap space and the failing path-file layer of the storage tests, for the out-of-core products
// (one support source per test folder).
#include "storage/test/support/swap_test_support.cpp"
