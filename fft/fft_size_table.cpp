// The FFT size tables and the parameter queries over them.

#include "fft/fft_size_table.h"

#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/label_lines.h"

// The product is formed in 32-bit unsigned arithmetic, which the largest row still fits: R(1, 23,
// 12) is 8388608 · 12 = 100663296 bits. R(3, 7, 16) gives 384 points and a capacity of 6144 bits.
// The last field of the row is always zero here.
#define R(odd, k, bits) fft_size_row_t{uint32_t((odd) << (k)) * (bits), (odd), (k), (bits), 0}

// Ordered by capacity; at equal capacity the row with more bits per point comes first, so the search
// never picks the second row of a tie.
const fft_size_row_t fft_size_table[fft_size_rows] = {
    R(1, 7, 16), R(1, 7, 20), R(1, 8, 16), R(1, 8, 20),
    R(3, 7, 16), R(3, 7, 20), R(1, 9, 16), R(1, 9, 18),
    R(1, 9, 19), R(5, 7, 16), R(5, 7, 18), R(5, 7, 19),
    R(3, 8, 16), R(3, 8, 18), R(3, 8, 19), R(1, 10, 18),
    R(1, 10, 19), R(5, 8, 16), R(5, 8, 18), R(5, 8, 19),
    R(3, 9, 16), R(3, 9, 18), R(3, 9, 19), R(1, 11, 16),
    R(1, 11, 18), R(1, 11, 19), R(5, 9, 16), R(5, 9, 18),
    R(3, 10, 16), R(3, 10, 18), R(1, 12, 16), R(1, 12, 18),
    R(5, 10, 16), R(5, 10, 17), R(3, 11, 16), R(3, 11, 17),
    R(1, 13, 16), R(1, 13, 17), R(5, 11, 16), R(5, 11, 17),
    R(3, 12, 16), R(3, 12, 17), R(1, 14, 16), R(1, 14, 17),
    R(5, 12, 16), R(5, 12, 17), R(3, 13, 16), R(3, 13, 17),
    R(1, 15, 16), R(5, 13, 16), R(3, 14, 16), R(1, 16, 12),
    R(1, 16, 15), R(1, 16, 16), R(5, 14, 14), R(5, 14, 15),
    R(3, 15, 14), R(3, 15, 15), R(1, 17, 12), R(1, 17, 14),
    R(1, 17, 15), R(5, 15, 12), R(5, 15, 13), R(5, 15, 15),
    R(3, 16, 13), R(3, 16, 14), R(3, 16, 15), R(1, 18, 12),
    R(1, 18, 14), R(1, 18, 15), R(5, 16, 12), R(5, 16, 13),
    R(5, 16, 14), R(3, 17, 14), R(1, 19, 11), R(1, 19, 13),
    R(1, 19, 14), R(5, 17, 13), R(5, 17, 14), R(3, 18, 13),
    R(3, 18, 14), R(1, 20, 11), R(1, 20, 13), R(1, 20, 14),
    R(5, 18, 13), R(3, 19, 13), R(1, 21, 13), R(5, 19, 11),
    R(5, 19, 13), R(3, 20, 13), R(1, 22, 12), R(5, 20, 10),
    R(5, 20, 11), R(5, 20, 12), R(3, 21, 11), R(3, 21, 12),
    R(1, 23, 11), R(1, 23, 12),
};

// Ordered by capacity, no two rows alike.
const fft_size_row_t fft_exact_size_table[fft_exact_size_rows + 3] = {
    R(1, 7, 9), R(1, 7, 10), R(1, 7, 11), R(1, 7, 12),
    R(1, 7, 13), R(1, 7, 14), R(1, 7, 15), R(1, 7, 16),
    R(1, 7, 17), R(1, 7, 18), R(1, 7, 19), R(1, 7, 20),
    R(1, 8, 11), R(1, 8, 12), R(1, 8, 13), R(3, 7, 9),
    R(1, 8, 14), R(1, 8, 15), R(1, 8, 16), R(3, 7, 11),
    R(1, 8, 17), R(1, 8, 18), R(1, 8, 19), R(3, 7, 13),
    R(1, 9, 10), R(3, 7, 14), R(1, 9, 11), R(3, 7, 15),
    R(3, 7, 16), R(5, 7, 10), R(3, 7, 17), R(1, 9, 13),
    R(3, 7, 18), R(5, 7, 11), R(1, 9, 14), R(3, 7, 19),
    R(1, 9, 15), R(1, 9, 16), R(5, 7, 13), R(3, 8, 11),
    R(1, 9, 17), R(5, 7, 14), R(1, 9, 18), R(5, 7, 15),
    R(1, 9, 19), R(3, 8, 13), R(5, 7, 16), R(3, 8, 14),
    R(5, 7, 17), R(1, 10, 11), R(5, 7, 18), R(5, 7, 19),
    R(3, 8, 16), R(5, 8, 10), R(3, 8, 17), R(1, 10, 13),
    R(3, 8, 18), R(5, 8, 11), R(1, 10, 14), R(3, 8, 19),
    R(1, 10, 15), R(1, 10, 16), R(5, 8, 13), R(3, 9, 11),
    R(1, 10, 17), R(5, 8, 14), R(1, 10, 18), R(5, 8, 15),
    R(1, 10, 19), R(3, 9, 13), R(5, 8, 16), R(3, 9, 14),
    R(5, 8, 17), R(1, 11, 11), R(5, 8, 18), R(3, 9, 16),
    R(5, 9, 10), R(3, 9, 17), R(1, 11, 13), R(3, 9, 18),
    R(5, 9, 11), R(1, 11, 14), R(1, 11, 15), R(1, 11, 16),
    R(5, 9, 13), R(3, 10, 11), R(1, 11, 17), R(5, 9, 14),
    R(1, 11, 18), R(5, 9, 15), R(3, 10, 13), R(5, 9, 16),
    R(3, 10, 14), R(5, 9, 17), R(1, 12, 11), R(3, 10, 15),
    R(3, 10, 16), R(5, 10, 10), R(3, 10, 17), R(1, 12, 13),
    R(3, 11, 9), R(5, 10, 11), R(1, 12, 14), R(1, 12, 15),
    R(1, 12, 16), R(5, 10, 13), R(3, 11, 11), R(1, 12, 17),
    R(5, 10, 14), R(3, 11, 12), R(5, 10, 15), R(3, 11, 13),
    R(5, 10, 16), R(3, 11, 14), R(5, 10, 17), R(1, 13, 11),
    R(3, 11, 15), R(3, 11, 16), R(5, 11, 10), R(3, 11, 17),
    R(1, 13, 13), R(3, 12, 9), R(5, 11, 11), R(1, 13, 14),
    R(1, 13, 15), R(1, 13, 16), R(5, 11, 13), R(3, 12, 11),
    R(1, 13, 17), R(5, 11, 14), R(3, 12, 12), R(5, 11, 15),
    R(3, 12, 13), R(5, 11, 16), R(3, 12, 14), R(5, 11, 17),
    R(1, 14, 11), R(3, 12, 15), R(3, 12, 16), R(5, 12, 10),
    R(3, 12, 17), R(1, 14, 13), R(3, 13, 9), R(5, 12, 11),
    R(1, 14, 14), R(1, 14, 15), R(1, 14, 16), R(5, 12, 13),
    R(3, 13, 11), R(5, 12, 14), R(3, 13, 12), R(5, 12, 15),
    R(3, 13, 13), R(5, 12, 16), R(3, 13, 14), R(1, 15, 11),
    R(3, 13, 15), R(3, 13, 16), R(5, 13, 10), R(1, 15, 13),
    R(3, 14, 9), R(5, 13, 11), R(1, 15, 14), R(1, 15, 15),
    R(1, 15, 16), R(5, 13, 13), R(3, 14, 11), R(5, 13, 14),
    R(3, 14, 12), R(5, 13, 15), R(3, 14, 13), R(1, 16, 10),
    R(3, 14, 14), R(1, 16, 11), R(3, 14, 15), R(1, 16, 12),
    R(5, 14, 10), R(1, 16, 13), R(3, 15, 9), R(5, 14, 11),
    R(1, 16, 14), R(1, 16, 15), R(5, 14, 13), R(3, 15, 11),
    R(5, 14, 14), R(3, 15, 12), R(5, 14, 15), R(3, 15, 13),
    R(1, 17, 10), R(3, 15, 14), R(1, 17, 11), R(3, 15, 15),
    R(1, 17, 12), R(5, 15, 10), R(1, 17, 13), R(3, 16, 9),
    R(5, 15, 11), R(1, 17, 14), R(1, 17, 15), R(5, 15, 13),
    R(3, 16, 11), R(5, 15, 14), R(3, 16, 12), R(3, 16, 13),
    R(1, 18, 10), R(3, 16, 14), R(1, 18, 11), R(5, 16, 9),
    R(1, 18, 12), R(5, 16, 10), R(1, 18, 13), R(3, 17, 9),
    R(5, 16, 11), R(1, 18, 14), R(5, 16, 12), R(5, 16, 13),
    R(3, 17, 11), R(5, 16, 14), R(3, 17, 12), R(3, 17, 13),
    R(1, 19, 10), R(3, 17, 14), R(1, 19, 11), R(5, 17, 9),
    R(1, 19, 12), R(5, 17, 10), R(1, 19, 13), R(3, 18, 9),
    R(5, 17, 11), R(1, 19, 14), R(5, 17, 12), R(5, 17, 13),
    R(3, 18, 11), R(3, 18, 12), R(3, 18, 13), R(1, 20, 10),
    R(1, 20, 11), R(5, 18, 9), R(1, 20, 12), R(5, 18, 10),
    R(1, 20, 13), R(3, 19, 9), R(5, 18, 11), R(5, 18, 12),
    R(5, 18, 13), R(3, 19, 11), R(3, 19, 12), R(3, 19, 13),
    R(1, 21, 10), R(1, 21, 11), R(5, 19, 9), R(1, 21, 12),
    R(5, 19, 10), R(3, 20, 9), R(5, 19, 11), R(5, 19, 12),
    R(3, 20, 11), R(3, 20, 12), R(1, 22, 10), R(1, 22, 11),
    R(1, 22, 12),
    fft_size_row_t{0, 0, 0, 0, 0}, fft_size_row_t{0, 0, 0, 0, 0}, fft_size_row_t{0, 0, 0, 0, 0},
};

#undef R

namespace {

// Common exit of the length queries: code -4 means that no row reaches the length, -3 that the
// exact query found no row of just that capacity. Being noreturn, it lets fft_max_work_bytes end
// without a return value after its loop.
[[noreturn]] void raise_size_error(int32_t code) {
    nm_exception e;
    e.code = code;
    e.message = size_code_message(code);
    e.raise_mode = 3;
    e.title = "Generic Exception";
    e.location = nullptr;
    throw e;
}

// Derives points and capacity from odd, k and bits instead of copying the row's capacity, widening
// to 64 bits before the shift. For odd 5, k 7, bits 16 this gives 640 points and 10240 bits, equal
// to the row's own 32-bit product.
void fill_from(fft_params_t& params, const fft_size_row_t& row) {
    params.odd = row.odd;
    params.k = row.k;
    params.bits = row.bits;
    params.points = int64_t(row.odd) << row.k;
    params.capacity = params.points * row.bits;
}

// Index of the first row whose capacity reaches the length; row 0 lies below the length.
int first_row_reaching(const fft_size_row_t* table, int rows, uint64_t length_bits) {
    // Invariant: row lo lies below the length, and hi is either rows or a row that reaches it.
    // Callers must rule out row 0 first, since it is never compared here.
    int lo = 0;
    int hi = rows;
    while (hi - lo > 1) {
        // While the gap exceeds 1, mid lies strictly between lo and hi, so table[rows] is never
        // read.
        const int mid = (lo + hi) / 2;
        // An equal capacity moves hi, not lo, so an exact fit is found and a tie resolves to its
        // first row.
        if (table[mid].capacity < length_bits) lo = mid;
        else hi = mid;
    }
    // Equals rows when even the last row is too small; callers must test for that before indexing.
    return hi;
}

}  // namespace

// Picks the smallest row that holds length_bits. A length of 3000 skips 2048 and 2560 and takes
// R(1, 8, 16) with 4096 bits; anything up to 2048, zero included, takes row 0. When the length is
// beyond the table the exception leaves params untouched.
void fft_params_for_length(fft_params_t& params, uint64_t length_bits) {
    if (length_bits <= fft_size_table[0].capacity) {
        fill_from(params, fft_size_table[0]);
        return;
    }
    const int row = first_row_reaching(fft_size_table, fft_size_rows, length_bits);
    if (row == fft_size_rows) raise_size_error(-4);
    fill_from(params, fft_size_table[row]);
}

// Accepts only a length equal to some row's capacity, but stores the next larger row before
// raising -3, so a caller that catches it finds usable parameters. A length of 1200 fills in R(1,
// 7, 10), 1280 bits, and then raises. With -4 nothing has been stored.
void fft_params_exact(fft_params_t& params, uint64_t length_bits) {
    if (length_bits <= fft_exact_size_table[0].capacity) {
        fill_from(params, fft_exact_size_table[0]);
        if (length_bits != fft_exact_size_table[0].capacity) raise_size_error(-3);
        return;
    }
    // The count passed leaves out the zero rows at the end of the array; their capacity of 0 would
    // break the ascending order the search relies on.
    const int row = first_row_reaching(fft_exact_size_table, fft_exact_size_rows, length_bits);
    if (row == fft_exact_size_rows) raise_size_error(-4);
    fill_from(params, fft_exact_size_table[row]);
    if (length_bits != fft_exact_size_table[row].capacity) raise_size_error(-3);
}

// The index refers to fft_size_table, not the exact table, and must lie in 0 ... fft_size_rows -
// 1, as it is not checked.
void fft_params_from_row(fft_params_t& params, int row) { fill_from(params, fft_size_table[row]); }

// Work space at 20 bytes per point, enough for the row fft_params_for_length picks for this length
// or any shorter one. A length of 3000 passes two 128-point rows (2560 bytes) and stops at the
// 256-point row, returning 5120.
uint64_t fft_max_work_bytes(uint64_t length_bits) {
    uint64_t most = 0;
    for (const fft_size_row_t& row : fft_size_table) {
        const uint64_t bytes = (uint64_t(row.odd) << row.k) * 20;
        // Points never fall from row to row in the present table, so the last row visited decides;
        // the running maximum keeps the bound valid if a reordered table breaks that.
        if (bytes > most) most = bytes;
        // Tested after the update, so the row that reaches the length is itself counted.
        if (row.capacity >= length_bits) return most;
    }
    raise_size_error(-4);
}

// Four classes per doubling of the point count: the result is 4·log2(odd·2^k) rounded down, the
// offsets being 4·log2(odd) rounded down (6.34, 9.29 and 11.23 for 3, 5 and 7). Thus 512, 640, 768
// and 1024 points get 36, 37, 38 and 40. Any other odd factor yields 0.
int32_t fft_size_class(int odd, int k) {
    switch (odd) {
        case 1: return 4 * k;
        case 3: return 4 * k + 6;
        case 5: return 4 * k + 9;
        case 7: return 4 * k + 11;
        default: return 0;
    }
}

namespace {
// Both info printers choose their text by build id alone, so every build other than XOP reports
// the AVX2 names.
bool xop_build() { return nb::this_build().id == nb::BuildId::XOP; }
}  // namespace

void print_info_FFT() {
    Console::println_label_value("FFT", xop_build() ? "f64v1_FMA4" : "f64v2_AVX2", 'P');
}

void print_info_FFTv3_rh() {
    Console::println_label_value_padded(32, "    nma_FFTv3_rh", xop_build() ? "h32v1_SSE2" : "h32v2_AVX2", 'P');
}
