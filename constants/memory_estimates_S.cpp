// Swap-mode estimates: the working memory (never below the caller's limit ML)
// and the swap bytes of the largest step. A series keeps its longest in-memory tail and its largest
// out-of-core merge; the division, inverse square root and final product size their out-of-core
// products; the output stage sizes its conversion and verification with ML bytes.
#include <algorithm>

#include "bignum/convolution.h"
#include "constants/constant_classes.h"
#include "constants/memory_estimates.h"
#include "radix/cbr_plan_swap.h"
#include "runtime/align.h"
#include "series/series_classes.h"
#include "series/series_leaves.h"
#include "series/series_plan.h"

namespace {

// Ten to the 19th is the largest power of ten that fits in 64 bits (2^64 is about 1.8 times as
// much), so one radix word carries 19 decimal digits. The division by 19 in
// estimate_output_memory_S rests on this value, and the two must change together.
constexpr uint64_t kRadix19 = 10000000000000000000ull;
constexpr const char* kMaximumSize = "Internal Error: Maximum Size Exceeded";

using nb::round32;

// Running maxima over the steps of one computation. The steps follow one another, so their needs
// are combined by maximum and not by sum; whatever a step keeps on disk beside its own work is
// passed in as `extra`. Memory starts at ML and so never falls below it, and ok stays false once
// it has become false.
struct Figures {
    uint64_t ML, minIO, threads;
    uint64_t memory, disk = 0;
    bool ok = true;

    Figures(uint64_t ML_, uint64_t minIO_, uint64_t threads_) : ML(ML_), minIO(minIO_), threads(threads_), memory(ML_) {}
    void need(uint64_t m, uint64_t d) {
        memory = std::max(memory, m);
        disk = std::max(disk, d);
    }
    // An out-of-core product of L words: its memory, and its disk plus `extra`.
    void product(uint64_t L, uint64_t extra, bool mulp = false) {
        // The sizing call fills disk first and memory second, the reverse of the order that need()
        // takes. Swapping the two would still compile, since both are uint64_t.
        uint64_t cd = 0, cm = 0;
        conv_swap_memory_c64i(cd, cm, L, minIO, threads, mulp);
        need(cm, cd + extra);
    }
    // Here and in invsqrt() the running memory and disk are themselves passed to the sizing
    // function, so the result does not go through need().
    void division(uint64_t extra, uint64_t b) { get_memory_div_S(extra, b, minIO, threads, memory, disk); }
    void invsqrt(uint64_t extra, uint64_t b) { get_memory_invsqrt_S(extra, b, minIO, threads, memory, disk); }
    // The && skips the sizing once an earlier one has failed. A failure here leaves memory and
    // disk as they were, and report() then returns false.
    void output(uint64_t extra, uint64_t w, uint64_t dec) {
        ok = ok && estimate_output_memory_S(extra, w, dec, ML, minIO, threads, memory, disk) == nullptr;
    }
    // Either pointer may be null when the caller wants one figure. On failure neither target is
    // written.
    bool report(uint64_t* m, uint64_t* d) const {
        if (!ok) return false;
        if (m != nullptr) *m = memory;
        if (d != nullptr) *d = disk;
        return true;
    }
};

// The first partition's largest merge and the last partition's in-memory tail of a plan at p words.
struct SeriesShape {
    SeriesPartitionPlan plan;
    uint64_t product0, tail0;
    SeriesMemory last;
    SeriesShape(const nb_BSS& series, uint64_t p, uint64_t threads, double factor = 1.0)
        : plan(plan_partitions(series, p, factor)) {
        // The plan must hold at least one partition: this reads the first one, and size() - 1
        // below would wrap around at zero.
        product0 = plan.partitions[0].product_words;
        tail0 = plan.partitions[0].tail_words;
        last = series.memory_cost(plan, plan.partitions.size() - 1, threads);
    }
    // Clearing the lowest bit rounds the length down to an even number of words: product0 = 1001
    // and tail0 = 500 give 1501, hence 1500.
    uint64_t merge_words() const { return (product0 + tail0) & ~uint64_t(1); }
};

// Takes the largest of three steps: the merge of the first partition with its tail, the in-memory
// tail, and the division at q words. With product0 = 1000, tail0 = 400 and p = 900, q is 1000, the
// merge is a product of 1400 words, and 8 (3000 + 800 + 2000) = 46400 bytes lie on disk beside it.
void series_S(Figures& f, const nb_BSS_P2B3_Type0& series, uint64_t p) {
    const SeriesShape s(series, p, f.threads);
    const uint64_t q = p + 100;
    f.product(s.merge_words(), 8 * (3 * s.product0 + 2 * s.tail0 + 2 * q));
    f.need(swap_tail_bytes_pq(s.last), 0);
    f.division(0, q);
}

void bbp_series_S(Figures& f, const nb_BSS_P2B2_BBP& series, uint64_t p) {
    const SeriesShape s(series, p, f.threads);
    const uint64_t q = p + 100;
    // Two 8-byte words for each word of product0, tail0 and q, which is one product0 less than
    // series_S counts.
    f.product(s.merge_words(), 16 * (s.product0 + s.tail0 + q));
    f.need(swap_tail_bytes_pq(s.last), 0);
    f.division(0, q);
}

}  // namespace

const char* estimate_output_memory_S(uint64_t e, uint64_t w, uint64_t dec, uint64_t ML, uint64_t minIO,
                                     uint64_t threads, uint64_t& memory, uint64_t& disk) {
    // For dec = 1000 this gives 52 + 3 = 55 radix words: 52 words hold 988 digits, and the
    // remaining 12 fit into the first of the three spare ones.
    const uint64_t m = dec / 19 + 3;
    uint64_t convert = 0, convert_swap = 0, index = 0, verify = 0, operand = 0;
    CbrSwapTransform transform;
    // Both sizings must return 0 before a figure is touched, which is what keeps memory and disk
    // unchanged on failure. The conversion is tried first, and its failure skips the verification.
    if (CBR_convert_bytes_S(kRadix19, m, ML, minIO, threads, &convert, &convert_swap) != 0 ||
        CBR_verify_sizes_S(nullptr, kRadix19, m, ML, minIO, threads, transform, &index, &verify, &operand) != 0)
        return kMaximumSize;
    memory = std::max({memory, convert, verify});
    disk = std::max({disk, e + 8 * w + 2 * operand, e + convert_swap + 8 * (w + m)});
    return nullptr;
}

// The inverse square root at p + 100 words, then the output.
bool nbr_Sqrt::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO, uint64_t threads,
                            uint64_t* memory, uint64_t* disk) const {
    // With p zero the call is just a test of the index; the figures are not written.
    if (p == 0) return index_valid(index);
    const uint64_t q = p + 100;
    // Both needs are gathered in locals, so a failed output sizing leaves the caller's values
    // alone.
    uint64_t m = ML, d = 0;
    get_memory_invsqrt_S(0, q, minIO, threads, m, d);
    if (estimate_output_memory_S(0, q, dec, ML, minIO, threads, m, d) != nullptr) return false;
    if (memory != nullptr) *memory = m;
    if (disk != nullptr) *disk = d;
    return true;
}

bool nbr_Pi::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO, uint64_t threads,
                          uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    const PiRecipe* recipe = pi_recipe(index);
    if (recipe == nullptr) return true;
    const bool reduced = recipe->reduced;
    const uint64_t q = p + 100;
    Figures f(ML, minIO, threads);
    // The factor must match the one that sum_series in the driver passes on for a reduced run, or
    // the estimate would describe a different partition plan.
    const SeriesShape s(recipe->series, p, threads, reduced ? 0.5 : 1.0);
    f.product(s.merge_words(), 8 * (3 * s.product0 + 2 * s.tail0 + 2 * q));
    f.need(swap_tail_bytes_pq(s.last), 0);
    f.division(0, q);
    // The extra 8 q bytes are room for the quotient of q words, which is still needed for the
    // final product.
    f.invsqrt(8 * q, q);
    // Two factors of q words make a product of 2 q words and take 16 q bytes. A reduced run is
    // sized for the windowed product, as in final_multiply.
    f.product(2 * q, 16 * q, reduced);
    f.output(8 * q, q, dec);
    return f.report(memory, disk);
}

bool nbr_E::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO, uint64_t threads,
                         uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    const uint64_t q = p + 100, h = q / 2 + 6;
    Figures f(ML, minIO, threads);
    // For p = 900, q is 1000 and h is 506, so the product has 1012 words and six numbers of h
    // words, 24288 bytes, lie beside it.
    f.product(2 * h, 48 * h);
    f.division(0, q);
    f.output(0, q, dec);
    return f.report(memory, disk);
}

bool nbr_ArcCoth::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO,
                               uint64_t threads, uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    Figures f(ML, minIO, threads);
    series_S(f, Series_ArcCoth(param), p);
    // The output is sized with p words, since series_S adds its 100 extra words by itself.
    f.output(0, p, dec);
    return f.report(memory, disk);
}

// The first term's series is the largest; later terms hold the running sum beside it.
bool nbr_Log::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO, uint64_t threads,
                           uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index < 2;
    const MachinFormula* formula = recipe(index);
    if (formula == nullptr) return true;
    const uint64_t q = p + 100;
    Figures f(ML, minIO, threads);
    const SeriesShape s(Series_ArcCoth(formula->slots[0].key), p, threads);
    // This is the series_S figure with tail0 put at product0 (3 + 2 = 5 words, 40 bytes) and one
    // more q for the running sum, which the division below also carries as 8 q.
    f.product(s.merge_words(), 40 * s.product0 + 24 * q);
    f.need(swap_tail_bytes_pq(s.last), 0);
    f.division(8 * q, q);
    f.output(0, q, dec);
    return f.report(memory, disk);
}

bool nbr_SeriesConstant::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO,
                                      uint64_t threads, uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    Figures f(ML, minIO, threads);
    // A recipe without pqr must have bbp set, because it is dereferenced untested. Without a
    // recipe the output stage alone is sized.
    if (const SeriesRecipe* r = recipes_(index)) {
        if (r->pqr != nullptr)
            series_S(f, *r->pqr, p);
        else
            bbp_series_S(f, *r->bbp, p);
    }
    f.output(0, p, dec);
    return f.report(memory, disk);
}

bool nbr_Lemniscate::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO,
                                  uint64_t threads, uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    Figures f(ML, minIO, threads);
    if (const LemniscateRecipe* r = lemniscate_recipe(index)) series_S(f, r->first, p);
    f.output(0, p, dec);
    return f.report(memory, disk);
}

bool nbr_EulerGamma::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO,
                                  uint64_t threads, uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    const EulerGammaRecipe* recipe = euler_gamma_recipe(index);
    if (recipe == nullptr) return true;
    const uint64_t q = p + 100;
    Figures f(ML, minIO, threads);
    const SeriesShape s(Series_EulerGamma_BM_AB(recipe->exponent(k)), p, threads);
    // Six 8-byte words for each word of product0 and q: with both at 1000 that is 96000 bytes.
    f.product(s.merge_words(), 48 * (s.product0 + q));
    f.need(swap_tail_bytes_ab(s.last), 0);
    f.division(0, q);
    f.output(8 * q, q, dec);
    return f.report(memory, disk);
}
