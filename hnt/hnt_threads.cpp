/*
 * Runs the forward, inverse and point-wise stages by recursive halving, where each fork passes one
 * thread level fewer down and cuts the scratch so that both halves have room for their own later
 * forks. The forward transform gathers and transforms columns of the operand, then handles the
 * rows as untwisted sub-transforms; the inverse does the rows first and writes output words from
 * the columns. column_set and sub_transforms call each other, since a large column is itself a
 * transform and a large transform is a set of columns and rows. A fork joins before it returns, so
 * consecutive passes can reuse the same scratch.
 */
#include "hnt/hnt_threads.h"

#include <algorithm>

#include "hnt/hnt_levels.h"
#include "hnt/hnt_passes.h"
#include "runtime/fatal.h"
#include "runtime/threads.h"

namespace {

constexpr uint64_t kColumnWork = 49999, kTransformWork = 249999, kElementWork = 9999;

// The first half on another thread, the second on this one; both finish before this returns.
template <typename A, typename B>
void fork(A&& first, B&& second) {
    // The callers' lambdas capture locals by reference and write results into them, so they depend
    // on this call not returning before both are done.
    Threads::run_both(first, second);
}

// Skips the 2^(levels-1) slices that the first half may use once it runs with levels - 1. With n =
// 4 and levels = 3 a slice is 10 words, so the second half starts 40 words on. Needs levels >= 1,
// or the shift count would wrap.
uint32_t* slice_after(uint32_t* scratch, uint64_t n, uint32_t levels) {
    return scratch + ((2 * n + 2) << (levels - 1));
}

// The shift is exact only while 2^levels divides 128n, which hnt_check_parameters enforces. For n
// = 4 and levels = 5 it gives 512 >> 5 = 16.
uint64_t unit(uint64_t n, uint32_t levels) { return (128 * n) >> levels; }  // d of a 2^levels transform

// Runs leaf(start, end, scratch) over column ranges of [start, end), halving while worth it; the OR of
// the leaves' results.
template <typename Leaf>
uint32_t column_range(uint64_t start, uint64_t end, uint64_t n, uint32_t* scratch, uint32_t levels, Leaf& leaf) {
    // With n = 1024, 64 columns make 65,536 units of work and split into two ranges of 32; at
    // 32,768 each, those run as leaves. At least two columns are required, so neither half is
    // empty.
    if (end - start > 1 && levels > 0 && (end - start) * n > kColumnWork) {
        const uint64_t mid = (start + end) / 2;
        uint32_t lo = 0, hi = 0;
        fork([&] { lo = column_range(start, mid, n, scratch, levels - 1, leaf); },
             [&] { hi = column_range(mid, end, n, slice_after(scratch, n, levels), levels - 1, leaf); });
        return lo | hi;
    }
    return leaf(start, end, scratch);
}

void sub_transforms(bool inverse, bool twisted, uint32_t* first, uint64_t n, uint64_t stride, uint32_t L, uint64_t t,
                    uint64_t count, uint32_t* scratch, uint32_t levels);

// count columns of 2^L elements: column i at first + i·cd, elements ed apart, twist t + i·g.
void column_set(bool inverse, uint32_t* first, uint64_t n, uint64_t cd, uint64_t ed, uint32_t L, uint64_t t,
                uint64_t g, uint64_t count, uint32_t* scratch, uint32_t levels) {
    const uint64_t full = 128 * n;
    if (levels > 0 && count * (n << L) > kTransformWork) {
        // A lone column cannot be halved by columns, so its own levels are shared out instead, as
        // one twisted transform whose elements lie ed apart.
        if (count == 1) {
            sub_transforms(inverse, true, first, n, ed, L, t, 1, scratch, std::min(L, levels));
            return;
        }
        const uint64_t h = count / 2;
        fork([&] { column_set(inverse, first, n, cd, ed, L, t, g, h, scratch, levels - 1); },
             [&] {
                 // The second half starts at column h, so its twist advances by h·g. Twists wrap
                 // at 128n: with n = 4, t = 500, g = 8 and h = 4 the sum 532 becomes 20.
                 column_set(inverse, first + h * cd, n, cd, ed, L, (t + h * g) % full, g, count - h,
                            slice_after(scratch, n, levels), levels - 1);
             });
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t ti = (t + i * g) % full;
        if (inverse) {
            hnt_dit_tw(first + i * cd, n, ed, L, ti, scratch);
        } else {
            hnt_dif_tw(first + i * cd, n, ed, L, ti, scratch);
        }
    }
}

// count consecutive transforms of 2^L elements (stride apart), all with twist t (none when untwisted).
void sub_transforms(bool inverse, bool twisted, uint32_t* first, uint64_t n, uint64_t stride, uint32_t L, uint64_t t,
                    uint64_t count, uint32_t* scratch, uint32_t levels) {
    // The work is that of one transform, not of all count: n = 64 with L = 8 gives 8 · 16,384 =
    // 131,072 and stays on this thread, while L = 9 gives 294,912 and forks.
    if (L > 4 && levels > 0 && L * (n << L) > kTransformWork) {
        if (count >= 2) {
            const uint64_t h = count / 2;
            fork([&] { sub_transforms(inverse, twisted, first, n, stride, L, t, h, scratch, levels - 1); },
                 [&] {
                     sub_transforms(inverse, twisted, first + h * (stride << L), n, stride, L, t, count - h,
                                    slice_after(scratch, n, levels), levels - 1);
                 });
            return;
        }
        // One transform, split by levels: columns of f levels and 2^f rows, as the one-thread recursion.
        const uint32_t f = hnt_split_levels(L, n);
        // The row twist is the same for all 2^f rows. With n = 4, t = 100 and f = 3 it is 800 mod
        // 512 = 288.
        const uint64_t full = 128 * n, rows_twist = twisted ? (t << f) % full : 0;
        auto columns = [&] {
            // For L = 6 and f = 3 these are 8 columns of 8 elements, the elements 8 strides apart,
            // and column i adds i · (128n >> 6) to the twist. The rows are then 8 runs of 8
            // consecutive elements.
            column_set(inverse, first, n, stride, stride << (L - f), f, twisted ? t : 0, unit(n, L),
                       uint64_t(1) << (L - f), scratch, levels);
        };
        auto rows = [&] {
            sub_transforms(inverse, twisted, first, n, stride, L - f, rows_twist, uint64_t(1) << f, scratch, levels);
        };
        // The two passes touch the same elements, so they must not overlap in time; the inverse
        // undoes the forward order and takes the rows first.
        if (inverse) {
            rows();
            columns();
        } else {
            columns();
            rows();
        }
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t* p = first + i * (stride << L);
        if (inverse) {
            if (twisted) {
                hnt_dit_tw(p, n, stride, L, t, scratch);
            } else {
                hnt_dit(p, n, stride, L, scratch);
            }
        } else {
            if (twisted) {
                hnt_dif_tw(p, n, stride, L, t, scratch);
            } else {
                hnt_dif(p, n, stride, L, scratch);
            }
        }
    }
}

template <typename Leaf>
void element_range(uint64_t count, uint64_t n, uint64_t first, char* scratch, uint64_t slice, uint32_t levels,
                   Leaf& leaf) {
    // Same halving as column_range, but slices are measured in bytes: the second half skips slice
    // << (levels - 1) bytes of scratch.
    if (count > 1 && levels > 0 && count * n > kElementWork) {
        const uint64_t h = count / 2;
        fork([&] { element_range(h, n, first, scratch, slice, levels - 1, leaf); },
             [&] { element_range(count - h, n, first + h, scratch + (slice << (levels - 1)), slice, levels - 1, leaf); });
        return;
    }
    leaf(first, count, scratch);
}

}  // namespace

// An element takes n + 1 words, so a smaller stride would make neighbours overlap. The last test
// rejects a count of zero.
void hnt_check_parameters(uint64_t n, uint64_t s, uint32_t levels, uint64_t count) {
    if (s < n + 1) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    // levels >= 64 is tested first because shifting a 64-bit value that far is undefined; shifting
    // up and back then shows whether s · 2^levels lost high bits.
    if (levels >= 64 || (s << levels) >> levels != s)
        fatal_limit_exceeded(L"Architectural Limit Exceeded: ", L"Hybrid Number-Theoretic Transform",
                             L"The transform parameters is over the limit that can be represented\n"
                             L"under the current address space.");
    // 2^levels must divide 128n, so that a column's twist step is a whole number. n = 12 gives
    // 1536 = 3 · 2^9, which allows up to 9 levels.
    if (((n << 7) & ((uint64_t(1) << levels) - 1)) != 0) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    if (count == 0) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
}

void hnt_mt_forward_top(uint32_t* first, uint64_t n, uint64_t s, uint32_t sub_levels, uint64_t count,
                        uint32_t* scratch, uint32_t levels) {
    hnt_check_parameters(n, s, sub_levels, count);
    sub_transforms(false, false, first, n, s, sub_levels, 0, count, scratch, std::min(sub_levels, levels));
}

void hnt_mt_inverse_top(uint32_t* first, uint64_t n, uint64_t s, uint32_t sub_levels, uint64_t count,
                        uint32_t* scratch, uint32_t levels) {
    hnt_check_parameters(n, s, sub_levels, count);
    sub_transforms(true, false, first, n, s, sub_levels, 0, count, scratch, std::min(sub_levels, levels));
}

void hnt_mt_forward(const hnt_input_t& in, uint32_t* T, uint64_t n, uint64_t s, uint32_t k, uint32_t* scratch,
                    uint32_t levels) {
    if (k < 5) {
        hnt_check_parameters(n, s, k, 1);
        hnt_forward_gathered(in, T, n, s, k, scratch);
        return;
    }
    // The first pass takes e of the k levels and reads the operand directly, so there is no
    // separate gathering step; the remaining k - e levels run on 2^e rows.
    const uint32_t e = hnt_split_levels(k, n);
    levels = std::min(k, levels);
    const uint64_t columns = uint64_t(1) << (k - e), dk = unit(n, k);
    auto leaf = [&](uint64_t start, uint64_t end, uint32_t* w) {
        // Column c starts at element c and its elements lie a whole row apart. Each column writes
        // only its own elements of T, so ranges can run in any order.
        for (uint64_t c = start; c < end; ++c) hnt_in_dif_tw(in, c, columns, T + c * s, n, columns * s, e, c * dk, w);
        return uint32_t(0);
    };
    column_range(0, columns, n, scratch, levels, leaf);
    hnt_mt_forward_top(T, n, s, k - e, uint64_t(1) << e, scratch, levels);
}

uint32_t hnt_mt_inverse(const hnt_output_t& out, uint32_t* T, uint64_t n, uint64_t s, uint32_t k, uint32_t* scratch,
                        uint32_t levels) {
    if (k < 5) {
        hnt_check_parameters(n, s, k, 1);
        return hnt_inverse_output(out, T, n, s, k, scratch);
    }
    const uint32_t l = std::min(k, levels);
    const uint32_t f = hnt_split_levels(k, n);
    // Levels of the last (output) pass: fewer than f when that leaves the rows enough levels to share
    // between the threads.
    uint32_t h;
    // In effect h is the smaller of f and k/2 - l, but at least 2. With k = 12 and f = 5, one
    // thread (l = 0) gets h = 5, l = 3 gets 6 - 3 = 3, and l = 5 falls to 2.
    if (k / 2 == 2 || k / 2 < l + 2) {
        h = 2;
    } else {
        h = k / 2 < f + l ? k / 2 - l : f;
    }
    if (h < 2) h = 2;
    hnt_mt_inverse_top(T, n, s, k - h, uint64_t(1) << h, scratch, l);
    const uint64_t columns = uint64_t(1) << (k - h), dk = unit(n, k);
    uint32_t result = 0;
    // On one thread the columns go in ascending order, so each one after column 0 can add its
    // predecessor's overlap at once. Only the seams between the 2^h rows are left for
    // hnt_join_seams.
    if (l == 0) {
        result = hnt_out_dit(out, 0, columns, 0, T, n, columns * s, h, scratch);
        for (uint64_t c = 1; c < columns; ++c)
            result |= hnt_out_dit_tw(out, c, columns, 1, T + c * s, n, columns * s, h, c * dk, scratch);
        hnt_join_seams(out, T, h);
        return result;
    }
    // Each range's first column adds no predecessor (another thread outputs it); the seams are joined
    // after all ranges are done.
    auto leaf = [&](uint64_t start, uint64_t end, uint32_t* w) {
        uint32_t r = 0;
        for (uint64_t c = start; c < end; ++c)
            r |= hnt_out_dit_tw(out, c, columns, c > start, T + c * s, n, columns * s, h, c * dk, w);
        return r;
    };
    result = column_range(0, columns, n, scratch, l, leaf);
    uint32_t x = 0;
    // Replays column_range's halving to learn how many ranges it made; the column count is a power
    // of two, so all ranges split equally often. With 256 columns, n = 1024 and l = 2, x is 2 and
    // each row has 4 ranges, giving 2^(h+2) pieces to join. Any change to column_range's fork test
    // must be made here too, or seams would be missed or added twice.
    for (uint64_t c = columns; c > 1 && c * n > kColumnWork && x < l; c /= 2) ++x;
    hnt_join_seams(out, T, h + x);
    return result;
}

void hnt_mt_pointwise_sqr(uint32_t* T, uint64_t n, uint64_t count, void* scratch, uint64_t slice_bytes,
                          const hnt_element_plan& plan, uint32_t levels) {
    // Elements are packed n + 1 words apart here, unlike the transforms, which take the stride as
    // an argument. The plan is shared by all threads through a const reference.
    auto leaf = [&](uint64_t first, uint64_t c, char* w) { hnt_sqr_elements(T + first * (n + 1), n, n + 1, c, w, plan); };
    element_range(count, n, 0, static_cast<char*>(scratch), slice_bytes, levels, leaf);
}

void hnt_mt_pointwise_mul(uint32_t* A, const uint32_t* B, uint64_t n, uint64_t count, void* scratch,
                          uint64_t slice_bytes, const hnt_element_plan& plan, uint32_t levels) {
    auto leaf = [&](uint64_t first, uint64_t c, char* w) {
        hnt_mul_elements(A + first * (n + 1), B + first * (n + 1), n, n + 1, c, w, plan);
    };
    element_range(count, n, 0, static_cast<char*>(scratch), slice_bytes, levels, leaf);
}
