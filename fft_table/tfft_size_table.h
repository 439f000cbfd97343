#pragma once
// Size parameters and size tables of the table-based FFT.
//
// One int a names a transform: c = a >> 2, r = a & 3 give N = 2^c (r 0), 5·2^(c-2) (r 1), 3·2^(c-1) (r 2)
// or 7·2^(c-2) (r 3, decodes but no table holds it). Consecutive values step N by about 2^(1/4).
// A transform of N points carries `bits` bits per point: capacity N·bits, products modulo 2^capacity + 1.
//
// tfft_size_table: one row per size with the most bits the size admits; a plain product takes the first
// row whose capacity holds it. tfft_exact_size_table: every admissible (size, bits) with a distinct
// capacity, one bit per point more conservative; a ring product of the HNT takes the row of exactly its
// size. Both ascend by capacity (ties: the smaller size parameter first). The four-lane build (AVX) starts
// odd factors 3 and 5 at k = 7; its tables are shorter.

#include <cstdint>

struct tfft_size_row_t {
    uint64_t capacity;
    uint64_t size_param;
    uint64_t bits;
};

struct tfft_size_tables_t {
    const tfft_size_row_t* plain;
    uint64_t plain_rows;
    const tfft_size_row_t* exact;
    uint64_t exact_rows;
};

// The tables of the layout with `lanes` doubles per vector (2: SSE3 and SSE4.1 builds, 4: AVX build),
// generated once on first use by the rules of the developer tools below.
const tfft_size_tables_t& tfft_size_tables(int lanes);
// Those of the running build.
const tfft_size_tables_t& tfft_size_tables();

// Exclusive upper limit of the bits per point for odd factor 1, 3 or 5 and k = 0 … 31 (0: no transform).
int tfft_bits_limit(int odd, int k);

struct tfft_size_t {
    int odd;
    int k;
    uint64_t points;
};
tfft_size_t tfft_decode_size_param(int a);

uint64_t tfft_points_for_size_param(int a);
uint64_t tfft_operand_bytes_for_size_param(int a);
int tfft_max_bits(int a);           // limit(odd, k) - 1; 20 for odd 7
uint64_t tfft_max_capacity(int a);  // N · tfft_max_bits(a)
// The largest size parameter among the exact rows up to the last whose capacity is at most the length.
int tfft_max_size_param_exact(uint64_t length_bits);

// The row of a plain product of that many bits (lengths up to 1344 take the first row without a search);
// nm_exception -4 (raise mode 3, "Generic Exception", no message) beyond the last capacity.
tfft_size_row_t tfft_plain_size(uint64_t length_bits);
// The exact row of that capacity; nm_exception -3 when no row has exactly that capacity.
tfft_size_row_t tfft_exact_size(uint64_t length_bits);

// Index of the first plain row whose capacity holds the length (plain_rows when none does).
uint64_t tfft_plain_row(const tfft_size_tables_t& t, uint64_t length_bits);
// Index of the last exact row whose capacity is at most the length (0 when the length is below all).
uint64_t tfft_exact_row_at_most(const tfft_size_tables_t& t, uint64_t length_bits);

// ---- Developer tools: generate the tables by their rules and print them (no command calls them) ----

struct tfft_size_rows {
    struct row {
        int size_param;
        int bits;
        uint64_t capacity;
    };
    uint64_t count;
    uint64_t slots;
    row* rows;
};
void tfft_size_rows_init(tfft_size_rows& r);
void tfft_size_rows_push(tfft_size_rows& r, int a, int bits);
void tfft_size_rows_sort(tfft_size_rows& r);    // by capacity, then size parameter
void tfft_size_rows_dedupe(tfft_size_rows& r);  // first row of each run of equal capacities
void tfft_size_rows_free(tfft_size_rows& r);

// The rows of the two tables for a layout (exact rows with bits from start_bits).
void tfft_generate_plain_rows(tfft_size_rows& r, int lanes);
void tfft_generate_exact_rows(tfft_size_rows& r, int lanes, int start_bits);

void tfft_print_size_table(const tfft_size_rows& r);
// Generate and print, for the running build's layout.
void tfft_generate_size_table();
void tfft_generate_exact_size_table(int start_bits);
