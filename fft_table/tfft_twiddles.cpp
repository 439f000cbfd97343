// Sizing and building of the table-FFT twiddle set.
#include "fft_table/tfft_twiddles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "bignum/twiddle_tables.h"
#include "fft_table/tfft_size_table.h"
#include "fft_table/tfft_variants.h"

static_assert(sizeof(tfft_twiddle_header_t) % 64 == 0, "tables behind the header keep a 64-byte alignment");

tfft_layout_t tfft_build_layout() {
    const tfft_variant_t* v = tfft_variant();
    return v ? tfft_layout_t{v->lanes, v->lowest_level} : tfft_layout_t{2, 3};
}

// ---- Sizing ----

void TableFFT_TwiddleBuilder::raise_limits(int odd, int level) {
    L1 = std::max(L1, level);
    if (odd == 3) L3 = std::max(L3, level);
    if (odd == 5) L5 = std::max(L5, level);
    if (odd == 7) L7 = std::max(L7, level);
}

void TableFFT_TwiddleBuilder::compute_sizes() {
    bytes1 = uint64_t(8) << L1;
    bytes3 = 3 * (uint64_t(8) << L3);
    bytes5 = 5 * (uint64_t(8) << L5);
    bytes7 = 7 * (uint64_t(8) << L7);
    total = sizeof(tfft_twiddle_header_t) + bytes1 + bytes3 + bytes5;
}

// Limits that cover every size parameter up to a: for 2^k points k < L1; for 3·2^k and 5·2^k points
// k < L3 (L5) and k − 1 <= L1. A pass of k reads the levels up to k + 1.
void TableFFT_TwiddleBuilder::raise_to_size_param(int a) {
    size_limit = a + 4;
    L1 = std::max(L1, (a + 4) >> 2);
    raise_limits(3, ((a + 2) >> 2) - 1);
    raise_limits(5, ((a + 3) >> 2) - 2);
    raise_limits(7, ((a + 1) >> 2) - 2);
}

uint64_t TableFFT_TwiddleBuilder::reserve(uint64_t length_bits) {
    capacity = length_bits;
    raise_to_size_param(int(tfft_plain_size(length_bits).size_param));
    compute_sizes();
    return total;
}

// Starts from the limit an earlier reserve left (its a + 4), so the extension always adds a level.
void TableFFT_TwiddleBuilder::extend_exact(uint64_t length_bits) {
    const tfft_size_tables_t& t = tfft_size_tables();
    int m = size_limit;
    for (uint64_t i = 0; i < t.exact_rows; i++) {
        m = std::max(m, int(t.exact[i].size_param));
        if (t.exact[i].capacity >= length_bits) break;
    }
    raise_to_size_param(m);
    compute_sizes();
}

char* TableFFT_TwiddleBuilder::build(char* buffer) const {
    if (buffer != nullptr) {
        tfft_build_twiddle_set(reinterpret_cast<tfft_twiddle_header_t*>(buffer), buffer + sizeof(tfft_twiddle_header_t),
                               *this, tfft_build_layout());
    }
    return buffer + total;
}

// ---- Building ----

void tfft_build_twiddle_set(tfft_twiddle_header_t* header, char* data, const TableFFT_TwiddleBuilder& b,
                            tfft_layout_t layout) {
    std::memset(static_cast<void*>(header), 0, sizeof(*header));
    tfft_build_table(&header->odd[0], data, 1, b.L1, layout);
    data += b.bytes1;
    tfft_build_table_odd3(&header->odd[1], data, b.L3, layout);
    data += b.bytes3;
    tfft_build_table_odd5(&header->odd[2], data, b.L5, layout);
}

void tfft_build_table(tfft_odd_block_t* block, char* data, int m, int levels, tfft_layout_t layout) {
    const int W = layout.lanes, lo = layout.lowest_level;
    const int L = std::max(levels, lo);
    double* base = reinterpret_cast<double*>(data);
    block->tables[0] = base;
    for (int l = 0; l < lo; l++) block->tables[l + 1] = nullptr;
    block->levels = L;
    std::memset(data, 0, (uint64_t(m) << lo) * 4);

    // Top level: the only sines and cosines computed.
    const uint64_t n = uint64_t(m) << L;
    const double theta = (2 * std::numbers::pi) / double(n);
    double* top = base + n / 2;
    for (uint64_t e = 0; e < n / 4; e++) {
        double s, c;
        ::sincos(double(e) * theta, &s, &c);
        top[tfft_entry_index(e, W)] = c;
        top[tfft_entry_index(e, W) + W] = s;
    }
    block->tables[L + 1] = top;
    // Each lower level: the even entries of the one above, copied.
    for (int l = L - 1; l >= lo; l--) {
        const double* above = block->tables[l + 2];
        double* table = base + (uint64_t(m) << l) / 2;
        for (uint64_t e = 0; e < (uint64_t(m) << l) / 4; e++) {
            table[tfft_entry_index(e, W)] = above[tfft_entry_index(2 * e, W)];
            table[tfft_entry_index(e, W) + W] = above[tfft_entry_index(2 * e, W) + W];
        }
        block->tables[l + 1] = table;
    }
}

namespace {

// Constant q (q >= 1) of an odd factor's butterflies: doubles [q·lanes, (q+1)·lanes) of its data.
void put_constant(tfft_odd_block_t* block, int q, double value, int lanes) {
    for (int i = 0; i < lanes; i++) block->tables[0][q * lanes + i] = value;
}

// Cosine / sine of entry e of the lowest level's table.
double lowest_cos(const tfft_odd_block_t* block, int lo, uint64_t e, int lanes) {
    return block->tables[lo + 1][tfft_entry_index(e, lanes)];
}
double lowest_sin(const tfft_odd_block_t* block, int lo, uint64_t e, int lanes) {
    return block->tables[lo + 1][tfft_entry_index(e, lanes) + lanes];
}

}  // namespace

// ½ and √3/2 from the entry at 30°, so the passes see exactly the table's values.
void tfft_build_table_odd3(tfft_odd_block_t* block, char* data, int levels, tfft_layout_t layout) {
    tfft_build_table(block, data, 3, levels, layout);
    const int W = layout.lanes, lo = layout.lowest_level;
    const uint64_t e30 = (uint64_t(1) << lo) / 4;
    put_constant(block, 1, lowest_sin(block, lo, e30, W), W);
    put_constant(block, 2, lowest_cos(block, lo, e30, W), W);
}

// cos 72° = sin 18°, sin 72° = cos 18°, cos 144° = −cos 36°, sin 144° = sin 36°.
void tfft_build_table_odd5(tfft_odd_block_t* block, char* data, int levels, tfft_layout_t layout) {
    tfft_build_table(block, data, 5, levels, layout);
    const int W = layout.lanes, lo = layout.lowest_level;
    const uint64_t e18 = (uint64_t(1) << lo) / 4, e36 = 2 * e18;
    put_constant(block, 1, lowest_sin(block, lo, e18, W), W);
    put_constant(block, 2, lowest_cos(block, lo, e18, W), W);
    put_constant(block, 3, -lowest_cos(block, lo, e36, W), W);
    put_constant(block, 4, lowest_sin(block, lo, e36, W), W);
}

// ---- The computation's shared set ----

namespace {

uint64_t plain_bits(uint64_t product_bits) {
    const tfft_variant_t* v = tfft_variant();
    return std::min(product_bits, v ? v->cap_bits : product_bits);
}

TableFFT_TwiddleBuilder shared_builder(uint64_t product_bits, uint64_t exact_bits) {
    TableFFT_TwiddleBuilder b;
    b.reserve(plain_bits(product_bits));
    b.extend_exact(exact_bits);
    return b;
}

}  // namespace

uint64_t tfft_shared_set_bytes(uint64_t product_bits, uint64_t exact_bits) {
    return shared_builder(product_bits, exact_bits).total;
}

char* tfft_build_shared_set(TwiddleTables& tables, char* buffer, uint64_t product_bits, uint64_t exact_bits) {
    const TableFFT_TwiddleBuilder b = shared_builder(product_bits, exact_bits);
    tables.buffer = buffer;
    tables.fft_bits = plain_bits(product_bits);
    return b.build(buffer);
}
