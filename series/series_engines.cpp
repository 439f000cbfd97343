// The swap-mode binary splitting and partition loops, on the in-memory engines' skeleton: halves_in_turn
// runs the three steps of a cut range and sum_partitions the two steps of each partition; the steps here
// open the frame's boundaries (saving, or on a resumed run reloading, what the later steps need) and say
// whether a step's work is still to do.
//
// A member says what differs between the four series: its numbers and their saved names, its frame
// names, the depth its frame records, where it cuts, its in-memory end and its merges.
#include "series/series_engines.h"

#include <array>

#include "series/binary_splitting.h"
#include "series/series_leaves.h"
#include "series/series_merges.h"
#include "session/step_frame.h"

namespace swap_series {

namespace {

template <size_t N>
using Numbers = std::array<SwapFloat*, N>;

// The steps of a cut range [a, m) + [m, b): 0 left half, 1 left saved and right half, 2 right saved and
// merge.
template <size_t N>
struct HalvesSteps {
    StepFrame& frame;
    const Numbers<N>& out;
    Numbers<N>& left;
    Numbers<N>& right;
    const std::array<const wchar_t*, N>& left_names;
    const std::array<const wchar_t*, N>& right_names;
    uint64_t index;  // depth + 1

    bool begin(int step) {
        if (step == 0) return frame.runs(0);
        if (!frame.boundary(uint64_t(step))) return false;
        if (step == 2)
            for (size_t i = 0; i < N; i++) left[i] = frame.keep_again(left[i]);
        Numbers<N>& kept = step == 1 ? left : right;
        const auto& names = step == 1 ? left_names : right_names;
        for (size_t i = 0; i < N; i++) kept[i] = frame.keep(names[i], *out[i], index);
        frame.commit();
        return true;
    }
};

// Equal product size on both sides, kept strictly inside the range.
uint64_t inside(uint64_t m, uint64_t a, uint64_t b) { return m <= a ? a + 1 : m >= b ? b - 1 : m; }

template <class Member>
void split_range(const Member& member, ComputeSession& session, const Numbers<Member::N>& out, int32_t depth,
                 uint64_t a, uint64_t b, StatusLine* line) {
    if (member.leaf(&session.event_log, session.swap_context(), out, a, b)) return;
    const uint64_t m = member.split(a, b);
    StepFrame frame(session, Member::kFrame, member.recorded_depth(depth), 2);
    Numbers<Member::N> left{}, right{};
    HalvesSteps<Member::N> steps{frame, out, left, right, Member::kLeft, Member::kRight, uint64_t(depth) + 1};
    bsr::halves_in_turn(
        steps, line, [&] { split_range(member, session, out, depth + 1, a, m, line); },
        [&] { split_range(member, session, out, depth + 1, m, b, line); },
        [&] { member.merge(session.swap_context(), out, left, right, a, m); });
}

template <class Series>
struct MemberBase {
    const Series& series;
    uint64_t split(uint64_t a, uint64_t b) const { return inside(series.split_point(a, b), a, b); }
    static int recorded_depth(int32_t) { return 0; }
    bool subtract(uint64_t a, uint64_t m) const { return series.subtract_at(a, m); }
};

struct PqrMember : MemberBase<nb_BSS_P2B3_Type0> {
    static constexpr size_t N = 3;
    static constexpr const wchar_t* kFrame = L"nb_BSS_P2B3_Type0::S_BSR()";
    static constexpr std::array<const wchar_t*, N> kLeft{L"P0", L"Q0", L"R0"}, kRight{L"P1", L"Q1", L"R1"};
    bool leaf(EventLog* log, const SwapContext& ctx, const Numbers<N>& x, uint64_t a, uint64_t b) const {
        return S_BSR_End(series, log, ctx, *x[0], *x[1], *x[2], a, b);
    }
    void merge(const SwapContext& ctx, const Numbers<N>& x, const Numbers<N>& l, const Numbers<N>& r, uint64_t a,
               uint64_t m) const {
        S_BSR_merge(series, ctx, *x[0], *x[1], *x[2], *l[0], *l[1], *l[2], *r[0], *r[1], *r[2], subtract(a, m));
    }
};

struct BbpMember : MemberBase<nb_BSS_P2B2_BBP> {
    static constexpr size_t N = 2;
    static constexpr const wchar_t* kFrame = L"nb_BSS_P2B2_BBP::S_BSR()";
    static constexpr std::array<const wchar_t*, N> kLeft{L"P0", L"Q0"}, kRight{L"P1", L"Q1"};
    bool leaf(EventLog* log, const SwapContext& ctx, const Numbers<N>& x, uint64_t a, uint64_t b) const {
        return S_BSR_End(series, log, ctx, *x[0], *x[1], a, b);
    }
    void merge(const SwapContext& ctx, const Numbers<N>& x, const Numbers<N>& l, const Numbers<N>& r, uint64_t a,
               uint64_t m) const {
        S_BSR_merge(series, ctx, *x[0], *x[1], *l[0], *l[1], *r[0], *r[1], subtract(a, m));
    }
};

// The e series records its nesting level: a frame of another level is another range.
struct ExpMember : MemberBase<Series_E_Taylor> {
    static constexpr size_t N = 2;
    static constexpr const wchar_t* kFrame = L"Series_E_Taylor::S_BSR()";
    static constexpr std::array<const wchar_t*, N> kLeft{L"P0", L"Q0"}, kRight{L"P1", L"Q1"};
    static int recorded_depth(int32_t d) { return d + 1; }
    bool leaf(EventLog* log, const SwapContext& ctx, const Numbers<N>& x, uint64_t a, uint64_t b) const {
        return nbf_E_Taylor1_BSR_S(series, log, ctx, *x[0], *x[1], a, b);
    }
    void merge(const SwapContext& ctx, const Numbers<N>& x, const Numbers<N>& l, const Numbers<N>& r, uint64_t a,
               uint64_t m) const {
        S_BSR_merge(series, ctx, *x[0], *x[1], *l[0], *l[1], *r[0], *r[1], subtract(a, m));
    }
};

// The A/B series cuts at even indices, so that its ranges end in two-term leaves; it has no sign.
struct AbMember : MemberBase<Series_EulerGamma_BM_AB> {
    static constexpr size_t N = 4;
    static constexpr const wchar_t* kFrame = L"Series_EulerGamma_BM_AB::S_BSR()";
    static constexpr std::array<const wchar_t*, N> kLeft{L"P0", L"Q0", L"R0", L"T0"},
        kRight{L"P1", L"Q1", L"R1", L"T1"};
    uint64_t split(uint64_t a, uint64_t b) const {
        const uint64_t m = series.split_point(a, b), even = m & ~uint64_t(1);
        return inside(even > a ? even : m, a, b);
    }
    bool leaf(EventLog* log, const SwapContext& ctx, const Numbers<N>& x, uint64_t a, uint64_t b) const {
        return S_BSR_End(series, log, ctx, *x[0], *x[1], *x[2], *x[3], a, b);
    }
    void merge(const SwapContext& ctx, const Numbers<N>& x, const Numbers<N>& l, const Numbers<N>& r, uint64_t,
               uint64_t) const {
        S_BSR_merge(series, ctx, *x[0], *x[1], *x[2], *x[3], *l[0], *l[1], *l[2], *l[3], *r[0], *r[1], *r[2], *r[3]);
    }
};

}  // namespace

void S_BSR(const nb_BSS_P2B2_BBP& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, int32_t depth,
           uint64_t a, uint64_t b) {
    split_range(BbpMember{{series}}, session, {&P, &Q}, depth, a, b, &session.status);
}

void S_BSR(const Series_E_Taylor& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, int32_t depth,
           uint64_t a, uint64_t b) {
    split_range(ExpMember{{series}}, session, {&P, &Q}, depth, a, b, &session.status);
}

void S_BSR(const nb_BSS_P2B3_Type0& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
           int32_t depth, uint64_t a, uint64_t b, StatusLine* line) {
    split_range(PqrMember{{series}}, session, {&P, &Q, &R}, depth, a, b, line);
}

void S_BSR(const Series_EulerGamma_BM_AB& series, ComputeSession& session, SwapFloat& P, SwapFloat& Q, SwapFloat& R,
           SwapFloat& T, int32_t depth, uint64_t a, uint64_t b, StatusLine* line) {
    split_range(AbMember{{series}}, session, {&P, &Q, &R, &T}, depth, a, b, line);
}

namespace {

// Where a partition loop keeps its numbers: `outs` are the caller's outputs, which hold the running
// sums between partitions; `values` are where a partition is evaluated (outputs and locals); `sums` and
// `part` the numbers the frame holds for the merge.
template <size_t S, size_t V>
struct PartitionState {
    StepFrame& frame;
    uint64_t resume_step;  // the stored step, until the loop has passed it
    Numbers<S> outs;
    Numbers<V> values;
    const std::array<const wchar_t*, S>& sum_names;
    const std::array<const wchar_t*, V>& part_names;
    Numbers<S> sums{};
    Numbers<V> part{};
};

// Steps of partition k: 1 the running sums saved and the partition summed, 2 its values saved, the sums
// recorded again, and the merge. A resumed loop starts at its stored partition (its "PSR:" line was
// read at the opening) and skips the step the interrupted run had finished.
template <size_t S, size_t V>
struct PartitionSteps {
    PartitionState<S, V>* st;

    bool begin(int step, uint64_t k) {
        StepFrame& frame = st->frame;
        if (uint64_t(step) < st->resume_step) return false;
        st->resume_step = 0;
        frame.frame().next_step(uint64_t(step));
        if (!frame.loading()) frame.keep_index(L"PSR:", k, k, k);
        if (step == 1) {
            for (size_t i = 0; i < S; i++) st->sums[i] = frame.keep(st->sum_names[i], *st->outs[i], k);
        } else {
            for (size_t i = 0; i < V; i++) st->part[i] = frame.keep(st->part_names[i], *st->values[i], k);
            for (size_t i = 0; i < S; i++) st->sums[i] = frame.keep_again(st->sums[i]);
        }
        frame.commit();
        return true;
    }
};

template <class Member>
struct LoopSum {
    const Member& member;
    ComputeSession& session;
    PartitionState<Member::S, Member::V>& st;
    StatusLine* line;
    const char* label = Member::kLabel;

    void evaluate(const SeriesPartition& part, uint64_t, bool) { member.evaluate(session, st.values, part, line); }
    void fold(const SeriesPartition& part, StatusScope&) { member.fold(session.swap_context(), st.outs, st.part, st.sums, part); }
};

// The in-memory tail, then partitions K-1 .. first out of core.
template <class Member>
void partition_loop(const Member& member, ComputeSession& session, const SeriesPartitionPlan& plan, uint64_t first,
                    const Numbers<Member::S>& outs, const Numbers<Member::V>& values, StatusLine* line) {
    StepFrame frame(session, Member::kFrame, 0, 2);
    const uint64_t n = plan.partitions.size();
    uint64_t done = 0;
    if (frame.runs(0)) {
        done = member.start(session, plan, first, outs);
        if (done <= first) return;
    } else {
        // The tail in memory always holds the last partition, so a stored one is at most n - 2.
        uint64_t k = 0;
        frame.keep_index(L"PSR:", k, first, n >= 2 ? n - 2 : 0);
        done = k + 1;
    }
    PartitionState<Member::S, Member::V> st{frame, frame.stored_step(), outs, values, Member::kSums, Member::kParts};
    LoopSum<Member> sum{member, session, st, line};
    bsr::sum_partitions(sum, &session.event_log, plan, first, done, line, PartitionSteps<Member::S, Member::V>{&st});
}

struct PqrPartitions : MemberBase<nb_BSS_P2B3_Type0> {
    static constexpr size_t S = 2, V = 3;
    static constexpr const wchar_t* kFrame = L"nb_BSS_P2B3_Type0::S_PSR()";
    static constexpr const char* kLabel = "Series: ";
    static constexpr std::array<const wchar_t*, S> kSums{L"P1", L"Q1"};
    static constexpr std::array<const wchar_t*, V> kParts{L"P0", L"Q0", L"R0"};
    uint64_t start(ComputeSession& s, const SeriesPartitionPlan& plan, uint64_t first, const Numbers<S>& o) const {
        return S_PSR_Start(series, &s.event_log, s.swap_context(), plan, first, *o[0], *o[1]);
    }
    void evaluate(ComputeSession& s, const Numbers<V>& v, const SeriesPartition& part, StatusLine* line) const {
        S_BSR(series, s, *v[0], *v[1], *v[2], 0, part.start, part.end, line);
    }
    void fold(const SwapContext& ctx, const Numbers<S>& o, const Numbers<V>& p, const Numbers<S>& r,
              const SeriesPartition& part) const {
        S_PSR_merge(series, ctx, *o[0], *o[1], *p[0], *p[1], *p[2], *r[0], *r[1], subtract(part.start, part.end),
                    part.sum_words);
    }
};

struct BbpPartitions : MemberBase<nb_BSS_P2B2_BBP> {
    static constexpr size_t S = 2, V = 2;
    static constexpr const wchar_t* kFrame = L"nb_BSS_P2B2_BBP::S_PSR()";
    static constexpr const char* kLabel = "Series: ";
    static constexpr std::array<const wchar_t*, S> kSums{L"P1", L"Q1"};
    static constexpr std::array<const wchar_t*, V> kParts{L"P0", L"Q0"};
    uint64_t start(ComputeSession& s, const SeriesPartitionPlan& plan, uint64_t first, const Numbers<S>& o) const {
        return S_PSR_Start(series, &s.event_log, s.swap_context(), plan, first, *o[0], *o[1]);
    }
    void evaluate(ComputeSession& s, const Numbers<V>& v, const SeriesPartition& part, StatusLine*) const {
        S_BSR(series, s, *v[0], *v[1], 0, part.start, part.end);
    }
    void fold(const SwapContext& ctx, const Numbers<S>& o, const Numbers<V>& p, const Numbers<S>& r,
              const SeriesPartition& part) const {
        S_PSR_merge(series, ctx, *o[0], *o[1], *p[0], *p[1], *r[0], *r[1], subtract(part.start, part.end),
                    part.sum_words);
    }
};

struct AbPartitions : MemberBase<Series_EulerGamma_BM_AB> {
    static constexpr size_t S = 3, V = 4;
    static constexpr const wchar_t* kFrame = L"Series_EulerGamma_BM_AB::S_PSR()";
    static constexpr const char* kLabel = "Series A and B: ";
    static constexpr std::array<const wchar_t*, S> kSums{L"Q1", L"R1", L"T1"};
    static constexpr std::array<const wchar_t*, V> kParts{L"P0", L"Q0", L"R0", L"T0"};
    uint64_t start(ComputeSession& s, const SeriesPartitionPlan& plan, uint64_t first, const Numbers<S>& o) const {
        return S_PSR_Start(series, &s.event_log, s.swap_context(), plan, first, *o[0], *o[1], *o[2]);
    }
    void evaluate(ComputeSession& s, const Numbers<V>& v, const SeriesPartition& part, StatusLine* line) const {
        S_BSR(series, s, *v[0], *v[1], *v[2], *v[3], 0, part.start, part.end, line);
    }
    void fold(const SwapContext& ctx, const Numbers<S>& o, const Numbers<V>& p, const Numbers<S>& r,
              const SeriesPartition& part) const {
        S_PSR_merge(series, ctx, *o[0], *o[1], *o[2], *p[0], *p[1], *p[2], *p[3], *r[0], *r[1], *r[2],
                    part.sum_words);
    }
};

}  // namespace

void S_PSR(const nb_BSS_P2B2_BBP& series, ComputeSession& session, const SeriesPartitionPlan& plan, uint64_t first,
           SwapFloat& P, SwapFloat& Q) {
    partition_loop(BbpPartitions{{series}}, session, plan, first, {&P, &Q}, {&P, &Q}, &session.status);
}

void S_PSR(const nb_BSS_P2B3_Type0& series, ComputeSession& session, const SeriesPartitionPlan& plan, uint64_t first,
           SwapFloat& P, SwapFloat& Q, StatusLine* line) {
    SwapFloat R;
    partition_loop(PqrPartitions{{series}}, session, plan, first, {&P, &Q}, {&P, &Q, &R}, line);
}

void S_PSR(const Series_EulerGamma_BM_AB& series, ComputeSession& session, const SeriesPartitionPlan& plan,
           uint64_t first, SwapFloat& Q, SwapFloat& R, SwapFloat& T, StatusLine* line) {
    SwapFloat P;
    partition_loop(AbPartitions{{series}}, session, plan, first, {&Q, &R, &T}, {&P, &Q, &R, &T}, line);
}

}  // namespace swap_series
