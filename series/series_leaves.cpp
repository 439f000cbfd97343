// In-memory ends of the swap-mode series. Each carves the work buffer into the scratch and the number
// buffers its in-memory evaluation needs (every area on a 32-byte boundary), evaluates and checks there,
// and copies the results into new swap numbers. A block whose check fails is evaluated again; one that
// keeps failing ends the run, as in memory.
//
//   range leaf      [ scratch | P | Q | R | T ]         (e: scratch, T, P, Q; A/B: P, Q at half size, then
//                                                         R, T, S1, S2, S3)
//   partition start [ scratch | A | P | Q | B ]         (A/B: Q, R, T, then X, Y, Z)
#include "series/series_leaves.h"

#include "runtime/align.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "runtime/test_hold.h"
#include "series/binary_splitting.h"
#include "series/engine_views.h"
#include "series/modular_check.h"

// Must stay equal to what pq_start carves: the scratch, A and B of 2 * recursion_words words each,
// and the sums P and Q of sum_words words each.
uint64_t swap_tail_bytes_pq(const SeriesMemory& m) {
    using nb::round32;
    // Each area is rounded before it is multiplied, because Carve rounds every area separately.
    // With recursion_words 5 and sum_words 3 the numbers take 2 * 96 + 2 * 32 = 256 bytes, not 2 *
    // 80 + 2 * 24 = 208.
    return round32(m.scratch_bytes) + 2 * round32(16 * m.recursion_words) + 2 * round32(8 * m.sum_words);
}

// Counterpart for the A/B S_PSR_Start: three sums Q, R, T and three work numbers X, Y, Z, so a
// change to that carve has to be made here too.
uint64_t swap_tail_bytes_ab(const SeriesMemory& m) {
    using nb::round32;
    return round32(m.scratch_bytes) + 3 * round32(8 * m.sum_words) + 3 * round32(16 * m.recursion_words);
}

namespace swap_series {

namespace {

using engine_views::exact_at;

using nb::round32;

// Consecutive 32-byte aligned areas of the work buffer.
struct Carve {
    // The next free byte. Nothing here compares it with buffer_bytes, so the total must have been
    // checked before carving, by leaf_fits or tail_start. Areas are aligned only if the buffer
    // itself starts on a 32-byte boundary.
    char* at;
    explicit Carve(const SwapContext& ctx) : at(static_cast<char*>(ctx.buffer)) {}
    // Hands out the current position and advances by the rounded size: a request for 40 bytes
    // moves on by 64.
    void* bytes(uint64_t n) {
        void* p = at;
        at += round32(n);
        return p;
    }
    uint64_t* words(uint64_t n) { return static_cast<uint64_t*>(bytes(8 * n)); }
};

// Whether a range of W product words needing `need` bytes fits the work buffer; a short range that
// does not fit cannot be split usefully any further.
bool leaf_fits(const SwapContext& ctx, uint64_t need, uint64_t W, const char* message) {
    // A false return asks the caller to split the range. With too little room, W = 10 still
    // returns false, while W = 9 ends the run, which keeps the recursion from splitting without
    // end.
    if (need <= ctx.buffer_bytes) return true;
    if (W <= 9) fatal_error(message);
    return false;
}

// Passes the constant sign 1 and no name, where the BigFloat overload below passes the number's
// own sign and a file name.
SwapFloat stored(const SwapContext& ctx, const ExactFloatR& x) {
    return SwapFloat::create_from_words(ctx.descriptor, nullptr, x.T, x.L, x.exp, 1, x.L + 4);
}

SwapFloat stored(const SwapContext& ctx, const BigFloat& x, const wchar_t* name) {
    return SwapFloat::create_from_words(ctx.descriptor, name, x.T, x.L, x.exp, x.sign, x.L + 4);
}

// Shows its mark for as long as the object lives, here until the leaf returns. The leaves create
// it after the fit check, so a range that is going to be split shows none.
struct LeafLabel {
    StatusScope scope;
    explicit LeafLabel(const SwapContext& ctx) : scope(ctx.status) { scope.push(":", 'G', kRedrawNone); }
};

// The first partition of the longest tail whose evaluation needs at most the work buffer (n: none).
template <class Series, class Need>
uint64_t tail_start(const Series& series, const SwapContext& ctx, const SeriesPartitionPlan& plan, uint64_t first,
                    Need&& need, const char* message) {
    const uint64_t n = plan.partitions.size();
    uint64_t s = n;
    // The test comes before the decrement, so k runs from n - 1 down to first and the unsigned
    // counter is safe even for first = 0. With n = 5 and first = 2 it visits 4, 3, 2.
    for (uint64_t k = n; k-- > first;) {
        // The cost at k stands for the whole tail from k on. The search ends at the first tail
        // that is too large, and longer ones are not tried.
        if (need(series.memory_cost(plan, k, ctx.threads)) > ctx.buffer_bytes) break;
        s = k;
    }
    // s is still n if even the last partition was too large, or if first left nothing to visit.
    if (s == n) fatal_error(message);
    return s;
}

// Areas follow each other in the order of the calls, so the order of declarations in the callers
// fixes the layout.
BigFloat big_on(Carve& c, uint64_t words) { return engine_views::big_at(c.words(words), words); }

}  // namespace

bool S_BSR_End(const nb_BSS_P2B3_Type0& series, EventLog* log, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
               SwapFloat& R, uint64_t a, uint64_t b) {
    const uint64_t W = series.product_words(a, b);
    const RecursionMemory mem = series.recursion_memory(W, 1, ctx.threads);
    // The scratch size is rounded here once, so the need tested below, the area carved and the
    // size given to MulParams all agree.
    const uint64_t s = round32(mem.scratch_bytes), w = mem.words;
    // Tested before anything is carved or stored, so the outputs are unchanged when the caller
    // gets false and splits the range.
    if (!leaf_fits(ctx, s + 4 * round32(8 * w), W, "nb_BSS_P2B3_Type0::S_BSR_End(): Insufficient Allocated Space"))
        return false;
    Carve c(ctx);
    const MulParams mp{ctx.tables, c.bytes(s), s, ctx.threads};
    ExactFloatR Pe = exact_at(c.words(w), w), Qe = exact_at(c.words(w), w);
    ExactFloatR Re = exact_at(c.words(w), w), Te = exact_at(c.words(w), w);
    LeafLabel label(ctx);
    series.exact_block(log, mp, Pe, Qe, Re, Te, a, b, w, 1, ctx.status, true);
    // T was only needed during the evaluation and is dropped; the merges of halves work from P, Q
    // and R alone.
    P = stored(ctx, Pe);
    Q = stored(ctx, Qe);
    R = stored(ctx, Re);
    return true;
}

bool S_BSR_End(const nb_BSS_P2B2_BBP& series, EventLog* log, const SwapContext& ctx, SwapFloat& P, SwapFloat& Q,
               uint64_t a, uint64_t b) {
    const uint64_t W = series.product_words(a, b);
    const RecursionMemory mem = series.recursion_memory(W, 1, ctx.threads);
    const uint64_t s = round32(mem.scratch_bytes), w = mem.words;
    if (!leaf_fits(ctx, s + 4 * round32(8 * w), W, "nb_BSS_P2B2_BBP::S_BSR_End(): Insufficient Allocated Space"))
        return false;
    Carve c(ctx);
    const MulParams mp{ctx.tables, c.bytes(s), s, ctx.threads};
    ExactFloatR Pe = exact_at(c.words(w), w), Qe = exact_at(c.words(w), w), Te = exact_at(c.words(w), w);
    LeafLabel label(ctx);
    // The log goes into exact_block, so there is no run_checked loop here as there is in the e and
    // A/B leaves.
    series.exact_block(log, mp, Pe, Qe, Te, a, b, w, 1, ctx.status);
    P = stored(ctx, Pe);
    Q = stored(ctx, Qe);
    return true;
}

bool nbf_E_Taylor1_BSR_S(const Series_E_Taylor& series, EventLog* log, const SwapContext& ctx, SwapFloat& P,
                         SwapFloat& Q, uint64_t a, uint64_t b) {
    const uint64_t W = series.product_words(a, b);
    const RecursionMemory mem = series.recursion_memory(W, 1, ctx.threads);
    const uint64_t s = round32(mem.scratch_bytes), w = mem.words;
    if (!leaf_fits(ctx, s + 3 * round32(8 * w), W, "nbf_E_Taylor1_BSR_S(): Insufficient Allocated Space"))
        return false;
    Carve c(ctx);
    const MulParams mp{ctx.tables, c.bytes(s), s, ctx.threads};
    // The plain pointers are kept apart from the number views so that each attempt below can build
    // its views anew over the same areas.
    uint64_t *t = c.words(w), *p = c.words(w), *q = c.words(w);
    ExactFloatR Pe, Qe, Te;
    LeafLabel label(ctx);
    // A repeated attempt must not start from the lengths and exponents the last one left, so the
    // views are reset to full size first. They are declared outside the lambda because the
    // accepted values are stored after it.
    engine_views::run_checked(a, b, kBlockRecomputations, [&] {
        Pe = exact_at(p, w), Qe = exact_at(q, w), Te = exact_at(t, w);
        series.B_BSR_top(mp, Pe, Qe, Te, a, b, w, 1, ctx.status);
        // Has to stand between evaluation and check, so that a fault put into Q is seen by the
        // check.
        inject_residue_fault(Qe);
        check_residues_x2(log, a, b, Pe, Qe, mp.threads);
    });
    P = stored(ctx, Pe);
    Q = stored(ctx, Qe);
    return true;
}

bool S_BSR_End(const Series_EulerGamma_BM_AB& series, EventLog* log, const SwapContext& ctx, SwapFloat& P,
               SwapFloat& Q, SwapFloat& R, SwapFloat& T, uint64_t a, uint64_t b) {
    const uint64_t W = series.product_words(a, b);
    const RecursionMemory mem = series.recursion_memory(W, 1, ctx.threads);
    // Clearing the low two bits makes w a multiple of 4, so h is even and 8 * w is already a
    // multiple of 32. For 23 words, w = 20 and h = 10, and the numbers need 2 * 96 + 5 * 160 = 992
    // bytes besides the scratch.
    const uint64_t s = round32(mem.scratch_bytes), w = mem.words & ~uint64_t(3), h = w / 2;
    if (!leaf_fits(ctx, s + 2 * round32(8 * h) + 5 * round32(8 * w), W,
                   "Series_EulerGamma_BM_AB::S_BSR_End(): Insufficient Allocated Space"))
        return false;
    Carve c(ctx);
    const MulParams mp{ctx.tables, c.bytes(s), s, ctx.threads};
    uint64_t *p = c.words(h), *q = c.words(h), *r = c.words(w), *t = c.words(w);
    uint64_t *s1 = c.words(w), *s2 = c.words(w), *s3 = c.words(w);
    ExactFloatR Pe, Qe, Re, Te, S1, S2, S3;
    LeafLabel label(ctx);
    engine_views::run_checked(a, b, kBlockRecomputations, [&] {
        // P and Q get h words and the rest w; these capacities must match the areas carved above.
        Pe = exact_at(p, h), Qe = exact_at(q, h), Re = exact_at(r, w), Te = exact_at(t, w);
        S1 = exact_at(s1, w), S2 = exact_at(s2, w), S3 = exact_at(s3, w);
        series.B_BSR_top(mp, Pe, Qe, Re, Te, S1, S2, S3, a, b, w, 1, ctx.status);
        inject_residue_fault(Qe);
        // Covers the four results that are stored; S1, S2 and S3 are work space and are not
        // checked.
        check_residues_x4(log, a, b, Pe, Qe, Re, Te, mp.threads);
    });
    P = stored(ctx, Pe);
    Q = stored(ctx, Qe);
    R = stored(ctx, Re);
    T = stored(ctx, Te);
    return true;
}

namespace {

// Finds the tail, evaluates it in the work buffer and stores its two sums. Partitions first .. s -
// 1 remain for the caller, none if s equals first.
template <class Series>
uint64_t pq_start(const Series& series, EventLog* log, const SwapContext& ctx, const SeriesPartitionPlan& plan,
                  uint64_t first, SwapFloat& P, SwapFloat& Q, const char* message) {
    const uint64_t s = tail_start(series, ctx, plan, first, swap_tail_bytes_pq, message);
    // Taken again at the chosen s with the same thread count, so the carve below uses the sizes
    // that tail_start accepted.
    const SeriesMemory m = series.memory_cost(plan, s, ctx.threads);
    Carve c(ctx);
    const uint64_t scratch = round32(m.scratch_bytes);
    const MulParams mp{ctx.tables, c.bytes(scratch), scratch, ctx.threads};
    BigFloat A = big_on(c, 2 * m.recursion_words), Pb = big_on(c, m.sum_words), Qb = big_on(c, m.sum_words);
    BigFloat B = big_on(c, 2 * m.recursion_words);
    series.B_PSR(log, mp, plan, s, Pb, Qb, A, B, ctx.status);
    P = stored(ctx, Pb, L"nbf_Pstart.sf");
    Q = stored(ctx, Qb, L"nbf_Qstart.sf");
    test_hold("seriesstart");  // test seam: the start numbers on disk, not yet in a checkpoint
    return s;
}

}  // namespace

uint64_t S_PSR_Start(const nb_BSS_P2B3_Type0& series, EventLog* log, const SwapContext& ctx,
                     const SeriesPartitionPlan& plan, uint64_t first, SwapFloat& P, SwapFloat& Q) {
    return pq_start(series, log, ctx, plan, first, P, Q, "nb_BSS_P2B3_Type0::S_PSR_Start(): Working memory is too small.");
}

uint64_t S_PSR_Start(const nb_BSS_P2B2_BBP& series, EventLog* log, const SwapContext& ctx,
                     const SeriesPartitionPlan& plan, uint64_t first, SwapFloat& P, SwapFloat& Q) {
    return pq_start(series, log, ctx, plan, first, P, Q, "nb_BSS_P2B2_BBP::S_PSR_Start(): Working memory is too small.");
}

uint64_t S_PSR_Start(const Series_EulerGamma_BM_AB& series, EventLog* log, const SwapContext& ctx,
                     const SeriesPartitionPlan& plan, uint64_t first, SwapFloat& Q, SwapFloat& R, SwapFloat& T) {
    const uint64_t s = tail_start(series, ctx, plan, first, swap_tail_bytes_ab,
                                  "Series_EulerGamma_BM_AB::S_PSR_Start(): Working memory is too small.");
    const SeriesMemory m = series.memory_cost(plan, s, ctx.threads);
    Carve c(ctx);
    const uint64_t scratch = round32(m.scratch_bytes);
    const MulParams mp{ctx.tables, c.bytes(scratch), scratch, ctx.threads};
    // The sums get sum_words words and the work numbers twice recursion_words, as
    // swap_tail_bytes_ab counts them.
    BigFloat Qb = big_on(c, m.sum_words), Rb = big_on(c, m.sum_words), Tb = big_on(c, m.sum_words);
    BigFloat X = big_on(c, 2 * m.recursion_words), Y = big_on(c, 2 * m.recursion_words);
    BigFloat Z = big_on(c, 2 * m.recursion_words);
    series.B_PSR(log, mp, plan, s, Qb, Rb, Tb, X, Y, Z, ctx.status);
    Q = stored(ctx, Qb, L"nbf_Qstart.sf");
    R = stored(ctx, Rb, L"nbf_Rstart.sf");
    T = stored(ctx, Tb, L"nbf_Tstart.sf");
    // Reached only once all three sums are stored, as in pq_start.
    test_hold("seriesstart");
    return s;
}

}  // namespace swap_series
