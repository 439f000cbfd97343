/*
 * Runs a convolution over one prime set for one length row. The constructor fixes the level split
 * and thread count first, because the memory sizes derive from them. A forward call reads operand
 * words into T through a point reader. An inverse call takes one or two such areas, sends the
 * result through a point writer, checks its range and then settles the pending carries in the
 * plain, cyclic or negacyclic way. The two memory queries build transforms without tables, read
 * their sizes and keep the largest need.
 */
#include "vst/vst_transform.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"

VST_Transform::VST_Transform(const vst_length_t& row, uint64_t nthreads, const TwiddleTables* t) {
    tables = nullptr;
    length = row;
    capacity_bits = length_bits = uint64_t(row.bits);
    // Without tables the sizing sets stand in; that is enough to read the size fields, but not to
    // run a transform.
    const VST_PrimeSet* sets = t ? t->vst_sets : vst_global_sizing_sets();
    set = &sets[vst_primeset_slot(int(row.k), int(row.odd))];
    choose_levels(nthreads);
    compute_sizes();
}

void VST_Transform::choose_levels(uint64_t t) {
    if (t == 0) t = 1;
    // At least 4 outer levels are needed, so that the limit A - 2 below is 2 or more.
    // vst_for_each_row catches this exception and skips the row.
    if (uint64_t(length.L) < set->block_shift + 4) {
        nmp::InvalidTransformParametersException e;
        e.throw_copy();
    }
    outer_levels = uint64_t(length.L) - set->block_shift;
    const uint64_t A = outer_levels;
    requested_threads = t;
    input_levels = set->level_budget < A - 2 ? set->level_budget : A - 2;
    clip_threads();
}

void VST_Transform::clip_threads() {
    const uint64_t cols = uint64_t(1) << (outer_levels - input_levels);
    // There is at most one thread per column: A = 10 with B = 4 leaves 64 columns, so 100
    // requested threads become 64. thread_log2 rounds up, so 6 threads give 3.
    threads = requested_threads < cols ? requested_threads : cols;
    thread_log2 = 0;
    while ((uint64_t(1) << thread_log2) < threads) thread_log2++;
}

void VST_Transform::set_input_levels(uint64_t B) {
    if (B < 2 || B + 2 > outer_levels) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    input_levels = B;
    // Clipping restarts from requested_threads, so a smaller B can bring back threads the old
    // split cut off. The sizes change as well, so scratch memory must be sized after this call.
    clip_threads();
    compute_sizes();
}

void VST_Transform::compute_sizes() {
    operand_bytes = set->packed_block_bytes << outer_levels;
    row_work_bytes = threads * set->row_work_vectors * 32;
    twiddle_row_bytes = threads * set->row_count * 128;
    block_area_bytes = threads * set->thread_stride_bytes;
    // One carry of k / 2 + 1 64-bit words for each of 2^(thread_log2 + input_levels) slots: with k
    // = 9, 40 bytes each, or 5120 bytes for 3 + 4 levels. run_inverse must pass the writer the
    // same sum as its slot shift.
    carry_bytes = (set->count / 2 * 8 + 8) << (thread_log2 + input_levels);
    scratch_bytes = block_area_bytes + row_work_bytes + twiddle_row_bytes + carry_bytes;
}

// The offsets here and in carries() describe one layout, so a change to the order or size of an
// area has to be made in both and in compute_sizes.
vst_work_t VST_Transform::work(void* scratch) const {
    char* s = static_cast<char*>(scratch);
    return vst_work_t{reinterpret_cast<double*>(s), reinterpret_cast<uint64_t*>(s + row_work_bytes),
                      reinterpret_cast<double*>(s + row_work_bytes + block_area_bytes), threads};
}

int64_t* VST_Transform::carries(void* scratch) const {
    return reinterpret_cast<int64_t*>(static_cast<char*>(scratch) + row_work_bytes + block_area_bytes +
                                      twiddle_row_bytes);
}

void VST_Transform::run_forward(void* T, const uint32_t* in, uint64_t n, void* scratch, bool neg) {
    if (capacity_bits < 32 * n) raise_convolution_too_small("VST", 32 * n, capacity_bits);
    alignas(VST_PointReader) unsigned char storage[sizeof(VST_PointReader)];
    const VST_PointReader* reader = vst_make_point_reader(set, storage, in, n);
    vst_forward(set, reader, outer_levels, input_levels, work(scratch), static_cast<uint64_t*>(T), neg);
}

void VST_Transform::forward(void* T, const uint32_t* in, uint64_t n, void* scratch) {
    run_forward(T, in, n, scratch, false);
}
void VST_Transform::forward_negacyclic(void* T, const uint32_t* in, uint64_t n, void* scratch) {
    run_forward(T, in, n, scratch, true);
}

// The writer lives in the caller's storage because its carries are still pending on return. The
// caller must finish it while storage and scratch are alive. A null T2 asks for a square.
VST_PointWriter* VST_Transform::run_inverse(void* storage, void* T1, void* T2, uint32_t* out, uint64_t start,
                                            uint64_t end, void* scratch, bool neg) {
    VST_PointWriter* w = vst_make_point_writer(set, storage, out, start, end, uint64_t(length.L), outer_levels,
                                               carries(scratch), thread_log2 + input_levels);
    const uint64_t range = vst_inverse(set, w, outer_levels, input_levels, work(scratch), static_cast<uint64_t*>(T1),
                                       static_cast<const uint64_t*>(T2), neg);
    check_redundancy(range);
    return w;
}

void VST_Transform::inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    inverse_fmul(T, nullptr, out, start, end, scratch);
}

void VST_Transform::inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    if (capacity_bits < 32 * end) raise_convolution_too_small("VST", 32 * end, capacity_bits);
    alignas(VST_PointWriter) unsigned char storage[sizeof(VST_PointWriter)];
    VST_PointWriter* w = run_inverse(storage, T1, T2, out, start, end, scratch, false);
    w->merge_block_carries();
}

void VST_Transform::inverse_fsqr_cyclic(void* T, uint32_t* out, void* scratch) {
    inverse_fmul_cyclic(T, nullptr, out, scratch);
}
void VST_Transform::inverse_fmul_cyclic(void* T1, void* T2, uint32_t* out, void* scratch) {
    alignas(VST_PointWriter) unsigned char storage[sizeof(VST_PointWriter)];
    // The window must be the whole row, since finish_cyclic feeds the carry leaving the top back
    // in at word 0.
    VST_PointWriter* w = run_inverse(storage, T1, T2, out, 0, capacity_bits / 32, scratch, false);
    w->finish_cyclic();
}
uint32_t VST_Transform::inverse_fsqr_negacyclic(void* T, uint32_t* out, void* scratch) {
    return inverse_fmul_negacyclic(T, nullptr, out, scratch);
}
// The returned w (0 or 1) belongs to the result, which is out - w modulo 2^N + 1; dropping it
// loses the value 2^N.
uint32_t VST_Transform::inverse_fmul_negacyclic(void* T1, void* T2, uint32_t* out, void* scratch) {
    alignas(VST_PointWriter) unsigned char storage[sizeof(VST_PointWriter)];
    VST_PointWriter* w = run_inverse(storage, T1, T2, out, 0, capacity_bits / 32, scratch, true);
    return w->finish_negacyclic();
}

// The cast is unchecked, so other must be a VST_Transform. The level split and thread count are
// not compared.
bool VST_Transform::same_params(const ConvolutionTransform& other) const {
    const VST_Transform& o = static_cast<const VST_Transform&>(other);
    return o.length.k == length.k && o.length.odd == length.odd && o.length.L == length.L;
}

void vst_check_redundancy(const VST_PrimeSet* set, uint64_t L, uint64_t range_bits) {
    // range_bits is an OR of values and the bound is a power of two, so a single value at or above
    // the bound trips the check, while small ones cannot add up to it: 5 | 6 = 7 stays below 8.
    const uint64_t bound = uint64_t(1) << (set->log2_odd + L);
    if (range_bits < bound) return;
    Console::print_error("\nVST Redundancy Check Failed:  ", true);
    Console::print(std::to_string(range_bits) + " / " + std::to_string(bound) + "\n\n", 'R');
    Console::apply_color('w');
    nm_exception e;
    e.code = nm_code::check_failed;
    e.raise_mode = RAISE_PRINT_THROW;
    e.throw_copy();
}

void VST_Transform::check_redundancy(uint64_t range_bits) const {
    vst_check_redundancy(set, uint64_t(length.L), range_bits);
}

uint64_t vst_transform_memory(uint64_t max_bits, uint64_t threads) {
    uint64_t best = 0;
    vst_for_each_row(max_bits, false, [&](const vst_length_t& row) {
        // Sizes depend on the prime set as well as the length, so the maximum over the rows is
        // kept rather than the last row's need.
        VST_Transform t(row, threads, nullptr);
        best = std::max(best, t.scratch_bytes + 2 * t.operand_bytes);
    });
    return best;
}

uint64_t vst_crt_memory(uint64_t max_bits, uint64_t threads) {
    uint64_t best = 0;
    vst_for_each_row(max_bits, true, [&](const vst_length_t& row) {
        VST_Transform t(row, threads, nullptr);
        best = std::max(best, t.scratch_bytes + t.operand_bytes * 5 / 2);
    });
    return best;
}
