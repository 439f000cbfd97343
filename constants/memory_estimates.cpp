// In-memory estimates of every constant: each term mirrors the buffers its driver holds at one step.
#include "constants/memory_estimates.h"

#include <algorithm>

#include "bignum/convolution.h"
#include "constants/constant_classes.h"
#include "constants/driver_context.h"
#include "radix/cbr_plan.h"
#include "series/series_classes.h"
#include "series/series_plan.h"

namespace {

// 10^19 is the largest power of ten that fits in a 64-bit word, so each output word carries 19
// decimal digits.
constexpr uint64_t kRadix19 = 10000000000000000000ull;
constexpr const char* kMaximumSize = "Internal Error: Maximum Size Exceeded";

using M = MemoryNeed;

uint64_t conv(uint64_t length, uint64_t threads) { return conv_memory_c64i(length, threads, false); }
uint64_t convW(uint64_t length, uint64_t threads) { return conv_memory_c64i(length, threads, true); }
uint64_t t_words(uint64_t q) { return division_temp_words(q); }

// Need while a series is being summed: scratch, two sums and all the work numbers. The division
// afterwards keeps only 2 of these 4 * recursion_words.
uint64_t series_bytes(const SeriesMemory& m) {
    return M::sum(m.scratch_bytes, M::words(2 * m.sum_words), M::words(4 * m.recursion_words));
}

// factor scales the partition plan; the reduced Pi recipes pass 0.5, the other callers keep 1.0.
SeriesMemory series_memory(const nb_BSS& series, uint64_t p, uint64_t threads, double factor = 1.0) {
    const SeriesPartitionPlan plan = plan_partitions(series, p, factor);
    return series.memory_cost(plan, 0, threads);
}

// The division after a series: scratch, the two sums, half the work numbers' words, temporary.
uint64_t division_after_series(const SeriesMemory& m, uint64_t q, uint64_t threads) {
    return M::sum(conv(q + 9, threads), M::words(2 * m.sum_words + 2 * m.recursion_words), M::words(t_words(q)));
}

bool index_estimate(const MemoryNeed& need, uint64_t* bytes) { return need.report(bytes); }

}  // namespace

// On failure *out keeps its old value. A null out is allowed and asks only whether an estimate
// exists.
bool MemoryNeed::report(uint64_t* out) const {
    if (!ok_) return false;
    if (out != nullptr) *out = bytes_;
    return true;
}

// Conversion and verification run one after the other, so the larger of the two counts, not their
// sum. bytes is both input and output: it is only ever raised, so the caller must initialise it,
// and it stays unchanged when an error text is returned. For dec = 1000, m is 52 + 3 = 55 words.
const char* estimate_output_memory_B(uint64_t w, uint64_t dec, uint64_t threads, uint64_t& bytes) {
    const uint64_t m = dec / 19 + 3;
    const uint64_t convert = CBR_convert_bytes_B(kRadix19, m, threads);
    const uint64_t verify = CBR_verify_bytes_B(kRadix19, m, threads);
    // Tested before adding, since UINT64_MAX is a failure mark here and not a size.
    if (convert == UINT64_MAX || verify == UINT64_MAX) return kMaximumSize;
    const uint64_t a = M::sum(M::words(w + m), convert), b = M::sum(M::words(w), verify);
    if (a == kNoEstimate || b == kNoEstimate) return kMaximumSize;
    bytes = std::max({bytes, a, b});
    return nullptr;
}

void need_output_memory_B(MemoryNeed& need, uint64_t w, uint64_t dec, uint64_t threads) {
    uint64_t bytes = 0;
    // Starting from 0 makes the result the output need alone. The error text is dropped and
    // becomes kNoEstimate.
    need.need(estimate_output_memory_B(w, dec, threads, bytes) == nullptr ? bytes : kNoEstimate);
}

// Summation and division are separate steps, so the larger one decides. The division gets 100
// guard words here, so callers pass the plain p.
uint64_t estimate_series_memory_B(const nb_BSS& series, uint64_t p, uint64_t threads) {
    const SeriesMemory m = series_memory(series, p, threads);
    return std::max(series_bytes(m), division_after_series(m, p + 100, threads));
}

uint64_t estimate_pi_memory_B(const PiRecipe& recipe, uint64_t p, uint64_t dec, uint64_t threads) {
    const bool reduced = recipe.reduced;
    const uint64_t q = p + 100;
    const SeriesMemory m = series_memory(recipe.series, p, threads, reduced ? 0.5 : 1.0);
    // Each need.need call below stands for one step of the computation; M::sum joins the buffers
    // that are alive together in that step.
    MemoryNeed need;
    need.need(series_bytes(m));
    need.need(division_after_series(m, q, threads));
    // The square root step: nbr_Sqrt's 2q + 11 words plus q + 2 more, the size that the E estimate
    // gives a quotient.
    need.need(M::sum(conv(q + 8, threads), M::words(3 * q + 13)));
    // 2q words is the length of a full product of two q-word numbers. Reduced recipes use the
    // other convolution mode and hold q more words.
    need.need(reduced ? M::sum(convW(2 * q, threads), M::words(3 * q + 6))
                      : M::sum(conv(2 * q, threads), M::words(2 * q + 6)));
    need_output_memory_B(need, q, dec, threads);
    return need.ok() ? need.bytes() : kNoEstimate;
}

bool nbr_Pi::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    // p = 0 is a pure query in all these methods: it reports whether the index exists and never
    // touches *bytes.
    if (p == 0) return index_valid(index);
    const PiRecipe* recipe = pi_recipe(index);
    // An index without a recipe returns true but leaves *bytes as it was, so the caller must set
    // it beforehand.
    if (recipe == nullptr) return true;
    const uint64_t need = estimate_pi_memory_B(*recipe, p, dec, threads);
    if (need == kNoEstimate) return false;
    if (bytes != nullptr) *bytes = need;
    return true;
}

// Newton inverse square root: result, scratch, temporary.
bool nbr_Sqrt::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    // Drivers that work with 100 guard words also size their output step by q. For p = 900, q is
    // 1000 and the root needs 2011 words beside the convolution scratch.
    const uint64_t q = p + 100;
    MemoryNeed need;
    need.need(M::sum(conv(q + 8, threads), M::words(2 * q + 11)));
    need_output_memory_B(need, q, dec, threads);
    return index_estimate(need, bytes);
}

bool nbr_GoldenRatio::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    // The qualified call reuses the square root estimate unchanged, so a change there moves this
    // one too.
    return nbr_Sqrt::get_memory_B(index, p, dec, threads, bytes);
}

// The series work numbers T, P, Q of W words, then the division holding P and Q (the sums stay
// allocated until the quotient is formed) with its scratch, quotient and temporary.
bool nbr_E::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    const uint64_t q = p + 100;
    MemoryNeed need;
    if (e_recipe(index) != nullptr) {
        // Both signs of the series have the same sizes.
        const Series_E_Taylor series(false);
        // Sized straight from the recursion, without the partition plan that series_memory uses.
        const RecursionMemory r = series.recursion_memory(q, 1, threads);
        need.need(M::sum(r.scratch_bytes, M::words(3 * r.words)));
        need.need(M::sum(conv(q + 9, threads), M::words(2 * r.words), M::words(t_words(q) + q + 2)));
        need_output_memory_B(need, q, dec, threads);
    }
    return index_estimate(need, bytes);
}

bool nbr_ArcCoth::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    MemoryNeed need;
    need.need(estimate_series_memory_B(Series_ArcCoth(param), p, threads));
    // Takes p and not q, unlike the drivers above that carry guard words into the output step.
    need_output_memory_B(need, p, dec, threads);
    return index_estimate(need, bytes);
}

// The first term of the formula is the largest series; later terms also hold the accumulator.
bool nbr_Log::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index < 2;
    const MachinFormula* formula = recipe(index);
    if (formula == nullptr) return true;
    const uint64_t q = p + 100;
    // Slots are sorted by argument, so slot 0 has the smallest one and converges slowest: a term
    // of ArcCoth(26) gains about 2*ln 26 = 6.5 nats, one of ArcCoth(8749) about 18.2. The formula
    // must have at least one term.
    const SeriesMemory m = series_memory(Series_ArcCoth(formula->slots[0].key), p, threads);
    MemoryNeed need;
    // The extra q words are the accumulator. They are added to both steps because every term after
    // the first needs them.
    need.need(M::sum(series_bytes(m), M::words(q)));
    need.need(M::sum(division_after_series(m, q, threads), M::words(q)));
    need_output_memory_B(need, q, dec, threads);
    return index_estimate(need, bytes);
}

bool nbr_SeriesConstant::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads,
                                      uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    MemoryNeed need;
    // A recipe holds either a pqr or a bbp series; bbp is dereferenced whenever pqr is null, so
    // one of them must be set.
    if (const SeriesRecipe* r = recipes_(index))
        need.need(r->pqr != nullptr ? estimate_series_memory_B(*r->pqr, p, threads)
                                    : estimate_series_memory_B(*r->bbp, p, threads));
    need_output_memory_B(need, p, dec, threads);
    return index_estimate(need, bytes);
}

bool nbr_Lemniscate::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    MemoryNeed need;
    // Only the first series is measured, with p words on top for a number held beside it, so
    // recipes must put their largest series first.
    if (const LemniscateRecipe* r = lemniscate_recipe(index))
        need.need(M::sum(estimate_series_memory_B(r->first, p, threads), M::words(p)));
    need_output_memory_B(need, p, dec, threads);
    return index_estimate(need, bytes);
}

// The A/B series: three sums, three work numbers of 2Y words and the scratch; then the division.
bool nbr_EulerGamma::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    const EulerGammaRecipe* recipe = euler_gamma_recipe(index);
    if (recipe == nullptr) return true;
    const uint64_t q = p + 100;
    const Series_EulerGamma_BM_AB series(recipe->exponent(k));
    const SeriesMemory m = series_memory(series, p, threads);
    MemoryNeed need;
    need.need(M::sum(m.scratch_bytes, M::words(3 * m.sum_words), M::words(6 * m.recursion_words)));
    // Unlike division_after_series, this step does not count the sums. It keeps a third of the
    // work words, so 6000 during the series become 2000 here, and adds q + 2 words for the
    // quotient.
    need.need(M::sum(conv(q + 9, threads), M::words(2 * m.recursion_words), M::words(t_words(q) + q + 2)));
    need_output_memory_B(need, q, dec, threads);
    return index_estimate(need, bytes);
}
