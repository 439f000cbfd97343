// Size parameters, the limit arrays and the two size tables, generated once per layout by the rules
// that the developer tools print.
#include "fft_table/tfft_size_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fft_table/tfft_variants.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/heap.h"

namespace {

// Exclusive limits of the bits per point; the bits fall by about one per doubling of the length.
constexpr int kLimit1[32] = {22, 22, 22, 22, 22, 22, 22, 22, 21, 20, 20, 19, 19, 18, 18, 17,
                             17, 16, 16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 10, 10, 9,  9};
constexpr int kLimit3[32] = {21, 21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 18, 17, 17,
                             16, 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9,  0,  0};
constexpr int kLimit5[32] = {21, 21, 21, 21, 21, 21, 21, 20, 20, 19, 18, 18, 17, 17, 16, 16,
                             15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9,  0,  0,  0};

// Inverse of tfft_decode_size_param for odd 1, 3 and 5. For 3·2^6 points it gives 4·6 + 6 = 30;
// decoding 30 (r = 2, c = 7) takes off the shift 1 and returns k = 6.
int size_param_of(int odd, int k) { return odd == 1 ? 4 * k : odd == 3 ? 4 * k + 6 : 4 * k + 9; }

struct OddRange {
    int odd, k_last_plain, k_last_exact;
};
// The exact range ends one k earlier because its rule reads the limit at k + 1: for odd 3, k = 28
// reads entry 29 (9), while k = 29 would read a 0.
constexpr OddRange kRanges[] = {{1, 31, 30}, {3, 29, 28}, {5, 28, 27}};

int first_k(int odd, int lanes) { return odd == 1 ? 6 : (lanes == 4 ? 7 : 6); }

// The view points into the two vectors, so they must not change after the constructor, and a
// copied object would still point at the original's rows. tfft_size_tables therefore keeps static
// constants and hands out references.
struct StoredTables {
    std::vector<tfft_size_row_t> plain, exact;
    tfft_size_tables_t view{};
    explicit StoredTables(int lanes) {
        tfft_size_rows r;
        tfft_generate_plain_rows(r, lanes);
        for (uint64_t i = 0; i < r.count; i++)
            plain.push_back({r.rows[i].capacity, uint64_t(r.rows[i].size_param), uint64_t(r.rows[i].bits)});
        tfft_size_rows_free(r);
        tfft_generate_exact_rows(r, lanes, 7);
        for (uint64_t i = 0; i < r.count; i++)
            exact.push_back({r.rows[i].capacity, uint64_t(r.rows[i].size_param), uint64_t(r.rows[i].bits)});
        tfft_size_rows_free(r);
        view = {plain.data(), plain.size(), exact.data(), exact.size()};
    }
};

[[noreturn]] void raise_size_error(int32_t code) {
    nm_exception e;
    e.code = code;
    e.message = size_code_message(code);
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    throw e;  // not reached: mode 3 throws
}

std::string right(uint64_t v, size_t width) {
    std::string s = std::to_string(v);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

int tfft_bits_limit(int odd, int k) {
    // A k outside the arrays yields 0 like an unknown odd factor, so a loop over bits below the
    // limit adds no rows.
    if (k < 0 || k > 31) return 0;
    switch (odd) {
        case 1:
            return kLimit1[k];
        case 3:
            return kLimit3[k];
        case 5:
            return kLimit5[k];
        default:
            return 0;
    }
}

const tfft_size_tables_t& tfft_size_tables(int lanes) {
    // Both layouts are built together on the first call, and the language runs that initialisation
    // once even when threads arrive at the same time. A lane count other than 4 gets the two-lane
    // view.
    static const StoredTables two(2), four(4);
    return lanes == 4 ? four.view : two.view;
}

const tfft_size_tables_t& tfft_size_tables() { return tfft_size_tables(tfft_lanes()); }

tfft_size_t tfft_decode_size_param(int a) {
    static constexpr int kOdd[4] = {1, 5, 3, 7};
    static constexpr int kShift[4] = {0, 2, 1, 2};
    const int r = a & 3;
    // k must come out non-negative, or the shift below is undefined; this holds from a = 8 up, and
    // the tables start at 24. For example a = 33 gives r = 1, k = 8 − 2 = 6 and 5·64 = 320 points.
    const int k = (a >> 2) - kShift[r];
    return {kOdd[r], k, uint64_t(kOdd[r]) << k};
}

uint64_t tfft_points_for_size_param(int a) { return tfft_decode_size_param(a).points; }
uint64_t tfft_operand_bytes_for_size_param(int a) { return tfft_points_for_size_param(a) * 8; }

int tfft_max_bits(int a) {
    const tfft_size_t s = tfft_decode_size_param(a);
    // tfft_bits_limit answers 0 for odd 7, which would become −1 here and then a huge unsigned
    // capacity in tfft_max_capacity.
    if (s.odd == 7) return 20;
    return tfft_bits_limit(s.odd, s.k) - 1;
}

uint64_t tfft_max_capacity(int a) { return tfft_points_for_size_param(a) * uint64_t(tfft_max_bits(a)); }

uint64_t tfft_plain_row(const tfft_size_tables_t& t, uint64_t length_bits) {
    const tfft_size_row_t* end = t.plain + t.plain_rows;
    // An exact fit takes its own row: with two lanes, 3840 bits find the row 192·20 = 3840, and
    // 3841 bits move on to 256·20 = 5120.
    const tfft_size_row_t* row = std::lower_bound(t.plain, end, length_bits,
                                                  [](const tfft_size_row_t& r, uint64_t v) { return r.capacity < v; });
    return uint64_t(row - t.plain);
}

uint64_t tfft_exact_row_at_most(const tfft_size_tables_t& t, uint64_t length_bits) {
    const tfft_size_row_t* end = t.exact + t.exact_rows;
    const tfft_size_row_t* row = std::upper_bound(t.exact, end, length_bits,
                                                  [](uint64_t v, const tfft_size_row_t& r) { return v < r.capacity; });
    // upper_bound lands one past the wanted row. A result of 0 means either a match in row 0 or a
    // length below all rows, so tfft_exact_size still compares the capacity.
    return row == t.exact ? 0 : uint64_t(row - t.exact) - 1;
}

tfft_size_row_t tfft_plain_size(uint64_t length_bits) {
    const tfft_size_tables_t& t = tfft_size_tables();
    if (length_bits <= t.plain[0].capacity) return t.plain[0];
    const uint64_t row = tfft_plain_row(t, length_bits);
    // This test has to precede the access below, since the index is then one past the end. The
    // last row holds 2^31·8 = 2^34 bits in both layouts.
    if (row == t.plain_rows) raise_size_error(nm_code::no_algorithm_for_length);
    return t.plain[row];
}

tfft_size_row_t tfft_exact_size(uint64_t length_bits) {
    const tfft_size_tables_t& t = tfft_size_tables();
    const tfft_size_row_t& row = t.exact[tfft_exact_row_at_most(t, length_bits)];
    // One comparison rejects lengths below, between and above the rows: 500 bits find the row 64·7
    // = 448 and raise.
    if (row.capacity != length_bits) raise_size_error(nm_code::size_code);
    return row;
}

int tfft_max_size_param_exact(uint64_t length_bits) {
    const tfft_size_tables_t& t = tfft_size_tables();
    const uint64_t last = tfft_exact_row_at_most(t, length_bits);
    uint64_t a = 0;
    // Rows ascend by capacity, not by size, so the last one alone is not enough. With two lanes,
    // 1728 = 192·9 has parameter 30 and the next row, 1792 = 128·14, has 28; a length of 1792 must
    // return 30.
    for (uint64_t i = 0; i <= last; i++) a = std::max(a, t.exact[i].size_param);
    return int(a);
}

// ---- Developer tools ----

void tfft_size_rows_init(tfft_size_rows& r) {
    r.count = 0;
    r.slots = 1;
    r.rows = static_cast<tfft_size_rows::row*>(std::malloc(sizeof(tfft_size_rows::row)));
    if (!r.rows) fatal_allocation_failure();
}

void tfft_size_rows_push(tfft_size_rows& r, int a, int bits) {
    // Doubling needs at least one slot, so a set released by tfft_size_rows_free must go through
    // tfft_size_rows_init before another push.
    if (r.count == r.slots) {
        void* grown = std::realloc(r.rows, 2 * r.slots * sizeof(tfft_size_rows::row));
        if (!grown) fatal_allocation_failure();
        r.rows = static_cast<tfft_size_rows::row*>(grown);
        r.slots *= 2;
    }
    r.rows[r.count++] = {a, bits, tfft_points_for_size_param(a) * uint64_t(bits)};
}

void tfft_size_rows_sort(tfft_size_rows& r) {
    // The order is strict, so equal rows are never swapped and the passes end. The tie rule
    // decides what the dedupe keeps: with two lanes, 1344 is both 64·21 (parameter 24) and 192·7
    // (30), and 24 stays.
    auto before = [](const tfft_size_rows::row& x, const tfft_size_rows::row& y) {
        return x.capacity != y.capacity ? x.capacity < y.capacity : x.size_param < y.size_param;
    };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint64_t i = 1; i < r.count; i++) {
            if (before(r.rows[i], r.rows[i - 1])) {
                std::swap(r.rows[i], r.rows[i - 1]);
                swapped = true;
            }
        }
    }
}

void tfft_size_rows_dedupe(tfft_size_rows& r) {
    uint64_t kept = 0;
    for (uint64_t i = 0; i < r.count; i++) {
        // Only the last kept row is compared, so the rows must already be sorted. kept never
        // passes i, so compacting in place overwrites no unread row.
        if (kept > 0 && r.rows[kept - 1].capacity == r.rows[i].capacity) continue;
        r.rows[kept++] = r.rows[i];
    }
    r.count = kept;
}

void tfft_size_rows_free(tfft_size_rows& r) {
    std::free(r.rows);
    r.rows = nullptr;
    r.count = r.slots = 0;
}

void tfft_generate_plain_rows(tfft_size_rows& r, int lanes) {
    tfft_size_rows_init(r);
    for (const OddRange& o : kRanges)
        for (int k = first_k(o.odd, lanes); k <= o.k_last_plain; k++)
            tfft_size_rows_push(r, size_param_of(o.odd, k), tfft_bits_limit(o.odd, k) - 1);
    tfft_size_rows_sort(r);
}

// Taking the limit of the next k is what makes these rows more conservative: for odd 5 and k = 6
// the limit at 7 is 20, so bits run up to 19, while the plain row of that size has 20.
void tfft_generate_exact_rows(tfft_size_rows& r, int lanes, int start_bits) {
    tfft_size_rows_init(r);
    for (const OddRange& o : kRanges)
        for (int k = first_k(o.odd, lanes); k <= o.k_last_exact; k++)
            for (int bits = start_bits; bits < tfft_bits_limit(o.odd, k + 1); bits++)
                tfft_size_rows_push(r, size_param_of(o.odd, k), bits);
    tfft_size_rows_sort(r);
    tfft_size_rows_dedupe(r);
}

void tfft_print_size_table(const tfft_size_rows& r) {
    Console::println_label_value("Table Size", std::to_string(r.count), ' ');
    Console::println("", ' ');
    Console::println("{", ' ');
    for (uint64_t i = 0; i < r.count; i++) {
        const tfft_size_rows::row& row = r.rows[i];
        // Capacities beyond 32 bits get a literal suffix; 17 digits plus its 3 characters keep the
        // column 20 wide.
        const std::string cap =
            row.capacity <= 4294967295ull ? right(row.capacity, 20) : right(row.capacity, 17) + "ull";
        Console::println(cap + "," + right(uint64_t(row.size_param), 7) + "," + right(uint64_t(row.bits), 7) + ",",
                         ' ');
    }
    Console::println("};", ' ');
}

void tfft_generate_size_table() {
    tfft_size_rows r;
    tfft_generate_plain_rows(r, tfft_lanes());
    tfft_print_size_table(r);
    tfft_size_rows_free(r);
}

void tfft_generate_exact_size_table(int start_bits) {
    tfft_size_rows r;
    tfft_generate_exact_rows(r, tfft_lanes(), start_bits);
    tfft_print_size_table(r);
    tfft_size_rows_free(r);
}
