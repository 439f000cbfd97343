#pragma once
// Table memory of the VST engine: 28 prime-set slots (one per (k, odd)), each with its prime contexts,
// lane contexts and twiddle areas, planned by VST_TableBuilder and laid out behind the FFT twiddle set in
// the computation's table buffer.

#include <cstdint>

#include "bignum/twiddle_tables.h"
#include "vst/vst_prime.h"

struct alignas(32) VST_PrimeSet {
    uint64_t count, lane_groups, block_shift, block_points, block_vectors, stride_vectors, set_stride_vectors,
        packed_vectors, set_packed_vectors;
    uint64_t pass_count, levels, pass_stride_vectors, pass_set_stride_vectors, pass_packed_vectors,
        pass_set_packed_vectors, packed_block_bytes;
    const vst_primeset_t* record;
    uint64_t odd, max_log2, order;
    vst_prime_t* primes;
    vst_lanes_t* lanes;
    uint64_t level_budget;
    double crt_scale4[4];
    double modulus_lo[9], modulus_hi[9];
    double idem_lo[81], idem_hi[81];
    uint64_t log2_odd, row_work_vectors, row_count, thread_stride_vectors, thread_stride_bytes;

    void init(const vst_primeset_t* set, uint64_t levels);
};

class VST_TableBuilder {
public:
    uint64_t max_bits = 0;
    uint64_t total_bytes = 0;
    uint64_t levels[40] = {};

    VST_TableBuilder() = default;
    explicit VST_TableBuilder(uint64_t bits) { reserve(bits); }
    virtual ~VST_TableBuilder() = default;
    virtual void reserve(uint64_t bits);
    // Returns buffer + total_bytes.
    virtual char* build(char* buffer) const;
    void add_rows(const struct vst_length_row* table, uint64_t rows);
};

inline constexpr uint64_t vst_table_threshold_bits = 655424;

uint64_t vst_primeset_levels(const vst_primeset_t* set);
uint64_t vst_primeset_table_bytes(const vst_primeset_t* set, uint64_t L);
uint64_t vst_tables_total_bytes(const VST_TableBuilder& builder);
void vst_construct_primesets(VST_PrimeSet* array, const VST_TableBuilder& builder);
char* vst_build_all_primesets(VST_PrimeSet* array, char* cursor);
char* vst_primeset_build(VST_PrimeSet* set, char* cursor);
void vst_split_digit(double x, double& hi, double& lo);

// The sizing set of start-up: every set a length row uses, constructed without tables.
const VST_PrimeSet* vst_global_sizing_sets();

char* build_twiddle_tables(TwiddleTables& tables, char* buffer, uint64_t bits);
uint64_t twiddle_tables_bytes(uint64_t bits);
struct TableHolder;
void allocate_twiddle_tables(TwiddleTables& tables, TableHolder& holder, uint64_t bits);
void vst_list_prime_sets(const VST_PrimeSet* array, const VST_PrimeSet** out, int& count);
void vst_print_module();
