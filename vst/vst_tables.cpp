/*
 * Sizes and builds the twiddle tables needed for a given bit count, all in one block. The FFT set
 * comes first; from vst_table_threshold_bits on, the VST_PrimeSet array and the tables of the
 * chosen prime sets follow it. Sizing and building are separate passes that make the same choices:
 * twiddle_tables_bytes adds up the bytes and build_twiddle_tables lays them out, so a change to
 * one must be matched in the other. allocate_twiddle_tables runs both and replaces the old block.
 */
#include "vst/vst_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "fft/fft_twiddles.h"
#include "fft_table/tfft_twiddles.h"
#include "fft_table/tfft_variants.h"
#include "hnt/hnt_sizes.h"
#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/table_holder.h"
#include "vst/vst_lengths.h"

namespace {

// Together with the odd factor this gives blocks of 64, 96, 160 or 224 points for odd = 1, 3, 5 or
// 7.
uint64_t shift_of(uint64_t odd) { return odd == 1 ? 6 : (odd == 3 || odd == 5 || odd == 7) ? 5 : 0; }

uint64_t ceil_log2(uint64_t n) {
    uint64_t t = 0;
    while ((uint64_t(1) << t) < n) t++;
    return t;
}

}  // namespace

// Rounds to the nearest multiple of 2^24 rather than down, so lo is signed and lies in [-2^23,
// 2^23) for integer digits. For x = 16777215, hi is 1 and lo is -1.
void vst_split_digit(double x, double& hi, double& lo) {
    hi = std::floor(x * (1.0 / 16777216.0) + 0.5);
    lo = x - hi * 16777216.0;
}

void VST_PrimeSet::init(const vst_primeset_t* set, uint64_t L) {
    const uint64_t k = set->count;
    count = pass_count = k;
    lane_groups = (k - 1) / 4 + 1;
    block_shift = shift_of(set->odd);
    block_points = uint64_t(set->odd) << block_shift;
    block_vectors = block_points / 4;
    stride_vectors = pass_stride_vectors = block_vectors + 1;
    set_stride_vectors = pass_set_stride_vectors = k * stride_vectors;
    // Packing keeps three quarters of the size, 6 bytes for each 8-byte point: a block of 16
    // vectors packs into 12.
    packed_vectors = pass_packed_vectors = block_vectors * 96 / 128;
    set_packed_vectors = pass_set_packed_vectors = k * packed_vectors;
    packed_block_bytes = k * packed_vectors * 32;
    levels = L;
    record = set;
    odd = set->odd;
    max_log2 = set->max_log2;
    order = odd << max_log2;
    primes = nullptr;
    lanes = nullptr;
    level_budget = 0;
    if (L != 0) {
        const uint64_t halvings = ceil_log2(k);
        // L = 0 stands for a set without tables and skips this. Otherwise three levels must remain
        // once ceil_log2(k) is taken off: nine primes need L >= 4 + 3 = 7, which is also the least
        // that vst_primeset_levels returns.
        if (L < halvings + 3) {
            nm_exception e;
            e.code = nm_code::check_failed;
            e.message = "Buffer is too small.";
            e.raise_mode = RAISE_PRINT_THROW;
            e.raise();
        }
        level_budget = L - halvings;
    }
    for (int l = 0; l < 4; l++) crt_scale4[l] = set->crt_scale;
    std::memset(modulus_lo, 0, sizeof modulus_lo);
    std::memset(modulus_hi, 0, sizeof modulus_hi);
    std::memset(idem_lo, 0, sizeof idem_lo);
    std::memset(idem_hi, 0, sizeof idem_hi);
    for (uint64_t j = 0; j < k; j++) vst_split_digit(set->crt_modulus[j], modulus_hi[j], modulus_lo[j]);
    for (uint64_t j = 0; j < k * k; j++) vst_split_digit(set->crt_idempotents[j], idem_hi[j], idem_lo[j]);
    log2_odd = ceil_log2(odd);
    row_work_vectors = stride_vectors + (stride_vectors << levels);
    row_count = k << levels;
    thread_stride_vectors = stride_vectors * k;
    thread_stride_bytes = thread_stride_vectors * 32;
}

// Finds the least L, from 7 up, at which 2^L block strides of 32-byte vectors reach 0x40002 bytes.
// For odd = 1 the stride is 17 vectors: L = 8 gives 139264 bytes and L = 9 gives 278528, so the
// result is 9.
uint64_t vst_primeset_levels(const vst_primeset_t* set) {
    const uint64_t stride = (uint64_t(set->odd) << shift_of(set->odd)) / 4 + 1;
    uint64_t L = 7;
    while ((stride << (L + 5)) < 0x40002) L++;
    return L;
}

// Must cover what vst_primeset_build lays out, as that function advances its cursor by this value.
// (k + 3) / 4 is the same count as lane_groups: 1 for four primes, 2 for five.
uint64_t vst_primeset_table_bytes(const vst_primeset_t* set, uint64_t L) {
    if (L < 7) L = 7;
    const uint64_t k = set->count, shift = shift_of(set->odd);
    const uint64_t row = L + shift >= 3 ? uint64_t(set->odd) * 64 * (uint64_t(1) << (L + shift - 2)) : 0;
    return k * (sizeof(vst_prime_t) + (16ull << L) + row) + ((k + 3) / 4) * sizeof(vst_lanes_t);
}

uint64_t vst_tables_total_bytes(const VST_TableBuilder& b) {
    // The array is indexed by slot, so empty slots take up room in it too.
    uint64_t total = vst_primeset_slots * sizeof(VST_PrimeSet);
    const vst_primeset_t* const* table = vst_primeset_table();
    for (int s = 0; s < vst_primeset_slots; s++)
        if (table[s] && b.levels[s + 12]) total += vst_primeset_table_bytes(table[s], b.levels[s + 12]);
    return total;
}

void VST_TableBuilder::reserve(uint64_t bits) {
    std::memset(levels, 0, sizeof levels);
    max_bits = bits;
    total_bytes = 0;
    if (bits == 0) return;
    if (bits == ~uint64_t(0)) {
        const vst_primeset_t* const* table = vst_primeset_table();
        for (int s = 0; s < vst_primeset_slots; s++)
            if (table[s]) levels[s + 12] = vst_primeset_levels(table[s]);
    } else {
        add_rows(vst_length_small, vst_length_small_rows);
        add_rows(vst_length_large, vst_length_large_rows);
    }
    total_bytes = vst_tables_total_bytes(*this);
}

void VST_TableBuilder::add_rows(const vst_length_row* table, uint64_t rows) {
    for (uint64_t r = 0; r < rows; r++) {
        vst_length_t len;
        vst_length_decode(len, table, r);
        const int slot = vst_primeset_slot(int(len.k), int(len.odd));
        levels[slot + 12] = vst_primeset_levels(vst_primeset_table()[slot]);
        // Tested after the level is stored, so the first row that holds max_bits still gets its
        // prime set. The sets of all shorter rows in the table are kept as well.
        if (uint64_t(len.bits) >= max_bits) return;
    }
}

char* VST_TableBuilder::build(char* buffer) const {
    VST_PrimeSet* sets = reinterpret_cast<VST_PrimeSet*>(buffer);
    vst_construct_primesets(sets, *this);
    vst_build_all_primesets(sets, buffer + vst_primeset_slots * sizeof(VST_PrimeSet));
    return buffer + total_bytes;
}

void vst_construct_primesets(VST_PrimeSet* array, const VST_TableBuilder& builder) {
    const vst_primeset_t* const* table = vst_primeset_table();
    for (int s = 0; s < vst_primeset_slots; s++) {
        // An empty slot stays raw memory, which is why the other loops test table[s] before they
        // touch array[s].
        if (!table[s]) continue;
        VST_PrimeSet* set = new (&array[s]) VST_PrimeSet;
        set->init(table[s], builder.levels[s + 12]);
    }
}

char* vst_build_all_primesets(VST_PrimeSet* array, char* cursor) {
    const vst_primeset_t* const* table = vst_primeset_table();
    for (int s = 0; s < vst_primeset_slots; s++)
        if (table[s] && array[s].levels) cursor = vst_primeset_build(&array[s], cursor);
    return cursor;
}

// Lays out k prime records, then the lane groups, then one twiddle area per prime. The cursor must
// have vst_primeset_table_bytes of room, and ctxs and areas limit k to 9. A set with no levels
// uses no space and gets null pointers.
char* vst_primeset_build(VST_PrimeSet* set, char* cursor) {
    if (set->levels == 0) {
        set->primes = nullptr;
        set->lanes = nullptr;
        return cursor;
    }
    const uint64_t k = set->count, L = set->levels;
    vst_prime_t* primes = reinterpret_cast<vst_prime_t*>(cursor);
    vst_lanes_t* lanes = reinterpret_cast<vst_lanes_t*>(cursor + k * sizeof(vst_prime_t));
    char* area = reinterpret_cast<char*>(lanes + set->lane_groups);
    const uint64_t area_bytes = vst_prime_twiddle_bytes(set->odd, L + set->block_shift, L);
    vst_prime_t* ctxs[9];
    char* areas[9];
    for (uint64_t i = 0; i < k; i++) {
        ctxs[i] = new (&primes[i]) vst_prime_t;
        vst_prime_setup(ctxs[i], set->record, int(i));
        areas[i] = area + i * area_bytes;
    }
    vst_prime_build_twiddles_group(ctxs, areas, k, L + set->block_shift, L);
    for (uint64_t g = 0; g < set->lane_groups; g++) {
        const vst_prime_t* list[5] = {};
        // The last group may be partly filled: with k = 5 it lists one prime and the other entries
        // stay null.
        for (uint64_t j = 0; j < 4 && 4 * g + j < k; j++) list[j] = &primes[4 * g + j];
        vst_lanes_build(&lanes[g], list);
    }
    set->primes = primes;
    set->lanes = lanes;
    return cursor + vst_primeset_table_bytes(set->record, L);
}

// These sets are for computing sizes only: init leaves primes and lanes null and no tables are
// built. The static is constructed once, on the first call, and its storage starts zeroed, so
// empty slots read as zero.
const VST_PrimeSet* vst_global_sizing_sets() {
    struct Sizing {
        alignas(32) unsigned char bytes[vst_primeset_slots * sizeof(VST_PrimeSet)] = {};
        Sizing() {
            VST_TableBuilder b(vst_max_bits);
            vst_construct_primesets(reinterpret_cast<VST_PrimeSet*>(bytes), b);
        }
    };
    static const Sizing sizing;
    return reinterpret_cast<const VST_PrimeSet*>(sizing.bytes);
}

namespace {

// Product bits the FFT twiddle set is planned for: the FFT's own row, or one-thread products beyond it.
uint64_t fft_set_bits(uint64_t bits) {
    return std::min(bits, std::max(vst_table_threshold_bits, fft_one_thread_max_bits));
}

}  // namespace

uint64_t twiddle_tables_bytes(uint64_t bits) {
    uint64_t total;
    if (tfft_variant()) {
        total = tfft_shared_set_bytes(bits, hnt_max_element_bits(bits));
    } else {
        FFT_TwiddleBuilder fft(fft_set_bits(bits));
        fft.extend_exact(hnt_max_element_bits(bits));
        total = fft.total_bytes;
    }
    if (bits >= vst_table_threshold_bits) total += VST_TableBuilder(bits).total_bytes;
    return total;
}

char* build_twiddle_tables(TwiddleTables& tables, char* buffer, uint64_t bits) {
    tables.bits = bits;
    tables.reserved = 0x100000;
    char* end;
    if (tfft_variant()) {
        // The SSE3, SSE4.1 and AVX builds: the table-based FFT's set, also for the HNT's elements.
        end = tfft_build_shared_set(tables, buffer, bits, hnt_max_element_bits(bits));
    } else {
        tables.fft_bits = fft_set_bits(bits);
        FFT_TwiddleBuilder fft(tables.fft_bits);
        // The exact-length FFTs of the HNT's element products share this set.
        fft.extend_exact(hnt_max_element_bits(bits));
        tables.buffer = buffer;
        end = fft.build(buffer);
    }
    // Below the threshold vst_sets is not written, so it keeps whatever the caller had there;
    // allocate_twiddle_tables resets the struct first.
    if (bits < vst_table_threshold_bits) return end;
    VST_TableBuilder vst(bits);
    tables.vst_sets = reinterpret_cast<VST_PrimeSet*>(end);
    return vst.build(end);
}

void allocate_twiddle_tables(TwiddleTables& tables, TableHolder& holder, uint64_t bits) {
    // The new block is obtained before the old one is freed, so both exist for a moment and the
    // peak is their sum. Pointers into the old block dangle from the free on, so no transform may
    // be using it.
    void* block = heap_alloc_or_empty(nullptr, twiddle_tables_bytes(bits), 32);
    void* old = holder.block;
    holder.block = block;
    heap_free_if_set(old);
    tables = TwiddleTables{};
    build_twiddle_tables(tables, static_cast<char*>(block), bits);
}

// out receives pointers into array without gaps, and needs room for up to vst_primeset_slots of
// them.
void vst_list_prime_sets(const VST_PrimeSet* array, const VST_PrimeSet** out, int& count) {
    count = 0;
    const vst_primeset_t* const* table = vst_primeset_table();
    for (int s = 0; s < vst_primeset_slots; s++)
        if (table[s]) out[count++] = &array[s];
}

void vst_print_module() {
    const char* tag = "f64v2_AVX2";
    switch (nb::this_build_id()) {
        case nb::BuildId::XOP: tag = "f64v1_XOP"; break;
        case nb::BuildId::AVX: tag = "f64v2_AVX"; break;
        case nb::BuildId::SSE41: tag = "f64v1_SSE41"; break;
        case nb::BuildId::SSE3: tag = "f64v1_SSE3"; break;
        // A build without a case of its own prints the AVX2 tag set above.
        default: break;
    }
    Console::println_label_value("VST", tag, 'P');
}
