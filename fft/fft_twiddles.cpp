// Planning and building the FFT twiddle set.

#include "fft/fft_twiddles.h"

#include <cmath>
#include <cstring>

#include "fft/fft_size_table.h"
#include "fft/fft_kernel_set.h"
#include "runtime/kernel_table.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/table_holder.h"

namespace {

// Plans and fills the set of cosine and sine tables that FFT transforms share. The builder first
// walks the size tables to raise its limits and derive byte counts, then lays out a header, a base
// table, four odd-factor tables and four radix blocks in one buffer. Sizes and filling loops are
// separate code that must agree, since the build advances by the planned byte counts without
// checking. The level tables also depend on the lane count of the running build, so a set has to
// be built and used under the same one.
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kSqrtHalf = 0.70710678118654752440084436210485;
constexpr double kCosPi8 = 0.92387953251128675612818318939679;
constexpr double kSinPi8 = 0.38268343236508977172845998403040;

[[noreturn]] void invalid_parameters() { fatal_assertion_failure(L"Invalid Function Parameters:", L"", L""); }

[[noreturn]] void raise_too_long() {
    nm_exception e;
    e.code = nm_code::no_algorithm_for_length;
    e.message = size_code_message(e.code);
    e.raise_mode = 3;
    e.title = "Generic Exception";
    e.location = nullptr;
    throw e;
}

// Entries are stored cosine first, whereas sincos takes the sine pointer first.
void put_angle(double* entry, double angle) { ::sincos(angle, &entry[1], &entry[0]); }

// Reverses the low bits of j: with 4 bits, 5 = 0101 becomes 1010 = 10.
uint64_t mirror_bits(uint64_t j, int bits) {
    uint64_t r = 0;
    for (int b = 0; b < bits; b++) r |= ((j >> b) & 1) << (bits - 1 - b);
    return r;
}

// The two-lane (128-bit) layout of the first and last passes reads its level tables in pairs of
// positions, from level 5 on; the four-lane layout in fours, from level 6 on.
int level_group() {
    const FftKernelSet* set = nb::this_kernels().fft;
    return set != nullptr ? set->block_lanes : 4;
}
// A level has odd·2^(L-4) positions and is filled in whole groups. Level 5 is the first with a
// multiple of 2 for any odd factor, level 6 the first with a multiple of 4.
int first_level_table() { return level_group() == 2 ? 5 : 6; }

// Walks a size table, planning every row up to the first that reaches the length.
void plan_rows(FFT_TwiddleBuilder& b, const fft_size_row_t* table, int rows, uint64_t length_bits) {
    // Rows below the chosen one are planned too, so the same set also serves shorter products,
    // whose odd factor may differ.
    for (int i = 0; i < rows; i++) {
        b.raise_limits(table[i].odd, table[i].k);
        b.compute_sizes();
        if (table[i].capacity >= length_bits) return;
    }
    raise_too_long();
}

}  // namespace

void FFT_TwiddleBuilder::reserve(uint64_t length_bits) {
    total_bytes = 0;
    // Starts at the smallest limits the sizes accept, so an odd factor that no row uses still gets
    // small, valid tables.
    max_k1 = max_k3 = max_k5 = max_k7 = 4;
    max_level = max_level3 = max_level5 = max_level7 = 4;
    max_bits = length_bits;
    plan_rows(*this, fft_size_table, fft_size_rows, length_bits);
}

// Only raises limits, so it adds to what reserve planned; max_bits keeps the length given to
// reserve.
void FFT_TwiddleBuilder::extend_exact(uint64_t length_bits) {
    plan_rows(*this, fft_exact_size_table, fft_exact_size_rows, length_bits);
}

void FFT_TwiddleBuilder::raise_limits(int odd, int k) {
    auto raise = [](int32_t& limit, int value) {
        if (value > limit) limit = value;
    };
    // Raised for each odd factor, because the transforms use the odd-1 table whatever their own
    // factor is. A row with odd 3 and k 12 needs level 8 here as well as in max_level3.
    raise(max_level, k - 4);
    switch (odd) {
        case 1: raise(max_k1, k); break;
        case 3: raise(max_k3, k); raise(max_level3, k - 4); break;
        case 5: raise(max_k5, k); raise(max_level5, k - 4); break;
        case 7: raise(max_k7, k); raise(max_level7, k - 4); break;
        default: break;
    }
}

// Each entry is a cosine and sine pair of 16 bytes. The base table has 2^(a-1) entries, an odd
// table odd·2^b, and a radix block takes 16·odd·2^k bytes including the unused space before its
// first level table.
void FFT_TwiddleBuilder::compute_sizes() {
    if (max_level < 4 || max_level3 < 3 || max_level5 < 3 || max_level7 < 3) invalid_parameters();
    base_bytes = uint64_t(16) << (max_level - 1);
    odd_bytes[0] = uint64_t(16) << max_level;
    odd_bytes[1] = uint64_t(48) << max_level3;
    odd_bytes[2] = uint64_t(80) << max_level5;
    odd_bytes[3] = uint64_t(112) << max_level7;
    block_bytes[0] = uint64_t(16) << max_k1;
    block_bytes[1] = uint64_t(48) << max_k3;
    block_bytes[2] = uint64_t(80) << max_k5;
    block_bytes[3] = uint64_t(112) << max_k7;
    total_bytes = fft_twiddle_header_bytes + base_bytes;
    for (int i = 0; i < 4; i++) total_bytes += odd_bytes[i] + block_bytes[i];
}

// For odd 1, 3, 5 and 7, true exactly when raise_limits with the same arguments would change
// nothing.
bool FFT_TwiddleBuilder::supports(int odd, int k) const {
    if (max_level < k - 4) return false;
    switch (odd) {
        case 1: return max_k1 >= k;
        case 3: return max_k3 >= k && max_level3 >= k - 4;
        case 5: return max_k5 >= k && max_level5 >= k - 4;
        case 7: return max_k7 >= k && max_level7 >= k - 4;
        default: return false;
    }
}

char* FFT_TwiddleBuilder::build(char* buffer) const {
    if (buffer == nullptr) return nullptr;
    fft_build_twiddle_set(reinterpret_cast<fft_twiddle_header_t*>(buffer), buffer + fft_twiddle_header_bytes,
                          *this);
    return buffer + total_bytes;
}

void fft_build_twiddle_set(fft_twiddle_header_t* header, char* tables, const FFT_TwiddleBuilder& builder) {
    static constexpr int kOdd[4] = {1, 3, 5, 7};
    const int odd_levels[4] = {builder.max_level, builder.max_level3, builder.max_level5, builder.max_level7};
    const int tops[4] = {builder.max_k1, builder.max_k3, builder.max_k5, builder.max_k7};

    // The order here and the byte counts from compute_sizes define the layout. The header stores
    // absolute addresses, so a finished set cannot be copied elsewhere and used there.
    char* cursor = tables;
    fft_build_base_table(reinterpret_cast<double*>(cursor), builder.max_level);
    header->base_table = reinterpret_cast<const double*>(cursor);
    cursor += builder.base_bytes;
    for (int i = 0; i < 4; i++) {
        fft_build_odd_table(reinterpret_cast<double*>(cursor), kOdd[i], odd_levels[i]);
        header->odd_tables[i] = reinterpret_cast<const double*>(cursor);
        cursor += builder.odd_bytes[i];
    }
    for (int i = 0; i < 4; i++) {
        fft_build_radix_block(&header->blocks[i], reinterpret_cast<double*>(cursor), kOdd[i], tops[i]);
        cursor += builder.block_bytes[i];
    }
}

// Entry j holds the angle 2π·r/2^(a+1), r being j with its a-1 bits reversed, which covers a
// quarter circle. Raising a by one doubles r and halves the step, so a larger table begins with
// the smaller one. That is why one table serves shorter transforms and why the first four entries
// (0, π/4, π/8, 3π/8) can be constants.
void fft_build_base_table(double* table, int a) {
    if (a < 3) invalid_parameters();
    const double fixed[8] = {1.0, 0.0, kSqrtHalf, kSqrtHalf, kCosPi8, kSinPi8, kSinPi8, kCosPi8};
    std::memcpy(table, fixed, sizeof fixed);
    const double step = kTwoPi / double(uint64_t(1) << (a + 1));
    const uint64_t entries = uint64_t(1) << (a - 1);
    for (uint64_t j = 4; j < entries; j++) put_angle(&table[2 * j], double(mirror_bits(j, a - 1)) * step);
}

void fft_build_odd_table(double* table, int odd, int b) {
    if (b < 3) invalid_parameters();
    // These zero entries make level i start at entry odd·2^(i-2). For odd 3, level 2 is entries 3
    // to 5 at 0, 30 and 60 degrees, and level 3 starts at entry 6 in 15-degree steps.
    std::memset(table, 0, sizeof(double) * 2 * odd);
    double* entry = table + 2 * odd;
    for (int i = 2; i <= b + 1; i++) {
        const double step = kTwoPi / double(uint64_t(odd) << i);
        const uint64_t count = uint64_t(odd) << (i - 2);
        for (uint64_t j = 0; j < count; j++, entry += 2) put_angle(entry, double(j) * step);
    }
}

void fft_build_radix_block(fft_radix_block_t* block, double* area, int odd, int top_level) {
    block->top_level = top_level;
    block->odd = odd;
    block->area = area;
    for (int L = 0; L < 64; L++) {
        block->level_tables[L] = nullptr;
        block->scale[L] = 0.0;
    }
    for (int L = 1; L <= 5; L++) block->scale[L] = 1.0 / double(uint64_t(odd) << (L - 1));
    // Runs one level past top_level. At top_level 4 that builds the level-5 table in the two-lane
    // layout and nothing in the four-lane one.
    for (int L = first_level_table(); L <= top_level + 1; L++) {
        // A level table is odd·2^(L+2) bytes long and starts at that same offset, so it ends where
        // level L + 1 begins. For odd 1, level 6 fills bytes 256 to 511.
        double* table = area + ((uint64_t(odd) << (L + 2)) / sizeof(double));
        fft_build_level_table(block, table, L);
        block->level_tables[L] = table;
        block->scale[L] = 1.0 / double(uint64_t(odd) << (L - 1));
    }
}

// For each group of positions m, and for each multiplier f in the order 1, 9, 5, 13, writes the
// cosines of f·m·step and then the sines. With groups of 4, m0 = 4 and f = 5 give the multiples
// 20, 25, 30 and 35. The number of positions must be a multiple of the group, or the last group
// would overrun the table.
void fft_build_level_table(fft_radix_block_t* block, double* table, int L) {
    if (L < 4) invalid_parameters();
    static constexpr int kPowers[4] = {1, 9, 5, 13};
    const int group = level_group();
    const double step = kTwoPi / double(uint64_t(block->odd) << L);
    const uint64_t positions = uint64_t(block->odd) << (L - 4);
    double* out = table;
    for (uint64_t m0 = 0; m0 < positions; m0 += group) {
        for (int f : kPowers) {
            for (int j = 0; j < group; j++) {
                double s, c;
                ::sincos(double(uint64_t(f) * (m0 + j)) * step, &s, &c);
                out[j] = c;
                out[group + j] = s;
            }
            out += 2 * group;
        }
    }
}

namespace {

// Allocates a 32-byte-aligned guarded block into the holder (replacing any block it held) and builds
// into it; the block is released again if the build throws.
template <class Build>
void alloc_into(TableHolder& holder, uint64_t bytes, Build build) {
    // Allocation comes before the release, so if it throws, the holder still has its old block.
    void* block = heap_alloc_or_empty(nullptr, bytes, 32);
    release_table_block(holder.block);
    holder.block = block;
    try {
        build(static_cast<char*>(block));
    } catch (...) {
        release_table_block(holder.block);
        throw;
    }
}

}  // namespace

void alloc_fft_base_table(TableHolder& holder, int a) {
    if (a < 4) invalid_parameters();
    alloc_into(holder, uint64_t(16) << (a - 1),
               [a](char* block) { fft_build_base_table(reinterpret_cast<double*>(block), a); });
}

void alloc_fft_odd_table(TableHolder& holder, int odd, int b) {
    if (b < 3) invalid_parameters();
    alloc_into(holder, uint64_t(16 * odd) << b,
               [odd, b](char* block) { fft_build_odd_table(reinterpret_cast<double*>(block), odd, b); });
}

// Relies on total_bytes, so the builder must have been through reserve; raise_limits alone does
// not update it.
void alloc_fft_twiddle_set(TableHolder& holder, const FFT_TwiddleBuilder& builder) {
    alloc_into(holder, builder.total_bytes, [&builder](char* block) { builder.build(block); });
}
