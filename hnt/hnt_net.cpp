// Schedules of the radix-4 and radix-8 networks and the recursions built on them.
#include "hnt/hnt_net.h"

#include "hnt/hnt_ring.h"
#include "runtime/fatal.h"

namespace hnt_net {

namespace {

// One butterfly of a schedule. Pair (a, a + h) of the standard in-place network, h its half size; the
// inputs are in buffers A and B, the sum goes to buffer OA and the difference to OB. Buffers 0 .. r-1
// are the slots, r and r + 1 the two scratch elements. A result with a multiplier is never written over
// an input that its pass still reads.
struct NetOp {
    // A, B, OA and OB index Buffers::p. h and a select the exponents and the element numbers given
    // to the hooks, so they stay those of the standard network whichever buffers are used.
    uint8_t h, a, A, B, OA, OB;
};

// Forward: stages h = r/2 .. 1; the last stage writes every result to its own slot.
constexpr NetOp kFwd4Plain[] = {
    {2, 0, 0, 2, 0, 2}, {2, 1, 1, 3, 1, 4}, {1, 0, 0, 1, 0, 1}, {1, 2, 2, 4, 2, 3},
};
// The last pair has multipliers t and 3t, which cannot be applied in place when odd, so its inputs
// wait in scratch buffers 4 and 5. The sum of pair 1 goes to slot 3 to leave slot 1 free for the
// third op's difference.
constexpr NetOp kFwd4Twisted[] = {
    {2, 0, 0, 2, 0, 4}, {2, 1, 1, 3, 3, 5}, {1, 0, 0, 3, 0, 1}, {1, 2, 4, 5, 2, 3},
};
// Differences with a multiplier need a free buffer: pairs 1 and 2 use scratch elements 8 and 9,
// and pair 3 uses slot 5, which the second op has emptied.
constexpr NetOp kFwd8Plain[] = {
    {4, 0, 0, 4, 0, 4}, {4, 1, 1, 5, 1, 8}, {4, 2, 2, 6, 2, 9}, {4, 3, 3, 7, 3, 5}, {2, 0, 0, 2, 0, 2},
    {2, 1, 1, 3, 1, 6}, {2, 4, 4, 9, 4, 9}, {2, 5, 8, 5, 8, 7}, {1, 0, 0, 1, 0, 1}, {1, 2, 2, 6, 2, 3},
    {1, 4, 4, 8, 4, 5}, {1, 6, 9, 7, 6, 7},
};
// The last stage frees slots as it goes: pair 0 empties slot 7, pair 6 writes 6 and 7 and empties
// 2 and 3 for pair 2, which empties 4 and 5 for pair 4. Another order would overwrite live
// elements.
constexpr NetOp kFwd8Twisted[] = {
    {4, 0, 0, 4, 0, 4}, {4, 1, 1, 5, 1, 8}, {4, 2, 2, 6, 2, 9}, {4, 3, 3, 7, 7, 5}, {2, 4, 4, 9, 9, 3},
    {2, 0, 0, 2, 0, 4}, {2, 5, 8, 5, 8, 2}, {2, 1, 1, 7, 7, 5}, {1, 0, 0, 7, 0, 1}, {1, 6, 3, 2, 6, 7},
    {1, 2, 4, 5, 2, 3}, {1, 4, 9, 8, 4, 5},
};
// Inverse: stages h = 1 .. r/2; the first stage carries the twist, the last writes the slots.
constexpr NetOp kInv4Plain[] = {
    {1, 0, 0, 1, 0, 1}, {1, 2, 2, 3, 2, 4}, {2, 0, 0, 2, 0, 2}, {2, 1, 1, 4, 1, 3},
};
// The multipliers t and 3t fall on the second op, which writes scratch 5 and slot 1, just emptied
// by the first.
constexpr NetOp kInv4Twisted[] = {
    {1, 0, 0, 1, 0, 4}, {1, 2, 2, 3, 1, 5}, {2, 0, 0, 1, 0, 2}, {2, 1, 4, 5, 1, 3},
};
// In the last stage pair 3 empties slot 5 for pair 1, which empties slot 6 for pair 2, so these
// three must keep their order.
constexpr NetOp kInv8Plain[] = {
    {1, 0, 0, 1, 0, 1}, {1, 2, 2, 3, 2, 3}, {1, 4, 4, 5, 4, 5}, {1, 6, 6, 7, 6, 7}, {2, 0, 0, 2, 0, 2},
    {2, 1, 1, 3, 1, 8}, {2, 4, 4, 6, 4, 9}, {2, 5, 5, 7, 6, 5}, {4, 0, 0, 4, 0, 4}, {4, 3, 8, 5, 3, 7},
    {4, 1, 1, 6, 1, 5}, {4, 2, 2, 9, 2, 6},
};
// The first stage moves along the buffers: pair 2 goes to scratch 9 and the emptied slot 1, pair 4
// to slots 2 and 3, pair 6 to 4 and 5.
constexpr NetOp kInv8Twisted[] = {
    {1, 0, 0, 1, 0, 8}, {1, 2, 2, 3, 9, 1}, {1, 4, 4, 5, 2, 3}, {1, 6, 6, 7, 4, 5}, {2, 0, 0, 9, 0, 9},
    {2, 1, 8, 1, 6, 7}, {2, 4, 2, 4, 2, 8}, {2, 5, 3, 5, 3, 4}, {4, 1, 6, 3, 1, 5}, {4, 3, 7, 4, 3, 7},
    {4, 0, 0, 2, 0, 4}, {4, 2, 9, 8, 2, 6},
};

struct Schedule {
    const NetOp* ops;
    int count;
};

template <size_t N>
constexpr Schedule sched(const NetOp (&ops)[N]) {
    return {ops, int(N)};
}

Schedule schedule(bool inverse, uint32_t levels, bool twisted) {
    if (levels == 2) {
        if (inverse) return twisted ? sched(kInv4Twisted) : sched(kInv4Plain);
        return twisted ? sched(kFwd4Twisted) : sched(kFwd4Plain);
    }
    if (inverse) return twisted ? sched(kInv8Twisted) : sched(kInv8Plain);
    return twisted ? sched(kFwd8Twisted) : sched(kFwd8Plain);
}

uint64_t bitrev(uint64_t i, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

// Half-bit exponents of the two results (forward) or the two inputs (inverse) of a butterfly.
struct Exps {
    uint64_t ea, eb;
};

// A full circle is 128n half-bits, because 2^(32n) = -1. Stages with h > 1 give a multiplier to
// the second leg alone, a whole power of 2; for h = 4 and a = 3 its exponent is 48n.
Exps exps_of(const NetOp& op, uint32_t levels, uint64_t n, uint64_t t, bool twisted) {
    const uint64_t full = 128 * n;
    if (op.h > 1) return {0, (op.a % op.h) * (64 * n / op.h) % full};
    if (!twisted) return {0, 0};
    // The twist belongs to the h = 1 stage, where slot i carries t times its bit-reversed index.
    // With eight points and a = 4, q is 1, so slots 4 and 5 get t and 5t. As r / 2 is even, both
    // exponents have the same parity, which the butterflies require.
    const uint64_t q = bitrev(op.a, levels);
    const uint64_t r = uint64_t(1) << levels;
    return {t % full * q % full, t % full * (q + r / 2) % full};
}

[[noreturn]] void bad_schedule() { fatal_invalid_parameters(); }

// OA <- (x + y)·2^(ea/2), OB <- (x - y)·2^(eb/2).
void forward_fly(uint32_t* x, uint32_t* y, uint32_t* s, uint32_t* d, Exps e, uint64_t n) {
    const uint64_t R = 32 * n;
    if (e.ea == 0 && e.eb == 0) {
        hnt_ring::sum_diff(x, y, s, d, n);
        return;
    }
    if (s == x || s == y) {
        if (e.ea != 0 || e.eb % 2 || d == x || d == y) bad_schedule();
        // The difference is formed while x and y are intact; then the sum overwrites one of them.
        // The extra R supplies the minus sign, as 2^R = -1.
        hnt_ring::lin(d, x, e.eb / 2, y, e.eb / 2 + R, n);
        hnt_ring::add(s, s == x ? y : x, n);
        return;
    }
    if (d == x || d == y) bad_schedule();
    if (e.ea % 2 == 0 && e.eb % 2 == 0) {
        hnt_ring::lin(s, x, e.ea / 2, y, e.ea / 2, n);
        hnt_ring::lin(d, x, e.eb / 2, y, e.eb / 2 + R, n);
        return;
    }
    if (e.ea % 2 == 0 || e.eb % 2 == 0) bad_schedule();
    // Odd exponents include a factor of the square root of 2, so sum and difference are first
    // formed in x and y, whose old contents are lost, and then multiplied into separate outputs.
    hnt_ring::sum_diff(x, y, x, y, n);
    hnt_mul_psi(x, n, e.ea, s);
    hnt_mul_psi(y, n, e.eb, d);
}

// OA <- x·2^(-ea/2) + y·2^(-eb/2), OB <- x·2^(-ea/2) - y·2^(-eb/2).
void inverse_fly(uint32_t* x, uint32_t* y, uint32_t* s, uint32_t* d, Exps e, uint64_t n) {
    const uint64_t R = 32 * n;
    if (e.ea == 0 && e.eb == 0) {
        hnt_ring::sum_diff(x, y, s, d, n);
        return;
    }
    if (s == y || d == y) bad_schedule();
    if (s == x || d == x) {
        if (e.ea != 0 || e.eb % 2) bad_schedule();
        // -v = y·2^-(b + R): the in-place result is always the first output of dit.
        if (s == x) {
            hnt_ring::dit(x, 0, y, e.eb / 2, x, d, n);
        } else {
            // Here the difference belongs in x. Negating v swaps the outputs of dit: x receives x
            // - v and s receives x + v.
            hnt_ring::dit(x, 0, y, e.eb / 2 + R, x, s, n);
        }
        return;
    }
    if (e.ea % 2 == 0 && e.eb % 2 == 0) {
        hnt_ring::dit(x, e.ea / 2, y, e.eb / 2, s, d, n);
        return;
    }
    if (e.ea % 2 == 0 || e.eb % 2 == 0) bad_schedule();
    hnt_mul_psi_inv(x, n, e.ea, s);
    hnt_mul_psi_inv(y, n, e.eb, d);
    hnt_ring::sum_diff(s, d, s, d, n);
}

// The r slots come first, then the two scratch elements. An op replaces two live buffers by two,
// so two of the r + 2 stay free, and spare relies on that to end its search. The bits are kept up
// to date by dit_small alone.
struct Buffers {
    uint32_t* p[18];
    uint32_t used;  // bit i: buffer i holds an element
    Buffers(uint32_t* first, uint64_t n, uint64_t stride, uint32_t r, uint32_t* scratch) {
        for (uint32_t i = 0; i < r; ++i) p[i] = first + i * stride;
        p[r] = scratch;
        p[r + 1] = scratch + n + 1;
        used = (uint32_t(1) << r) - 1;
    }
    void move(const NetOp& op) {
        used &= ~((uint32_t(1) << op.A) | (uint32_t(1) << op.B));
        used |= (uint32_t(1) << op.OA) | (uint32_t(1) << op.OB);
    }
    uint32_t* spare() const {
        uint32_t i = 0;
        while (used >> i & 1) ++i;
        return p[i];
    }
};

}  // namespace

// A gathering hook fills both inputs of a first-stage pair just before they are used. This relies
// on first-stage ops reading their own slots and not writing a slot that is still to be gathered.
template <typename Hooks>
void dif_small(uint32_t* first, uint64_t n, uint64_t stride, uint32_t levels, uint64_t t, bool twisted,
               uint32_t* scratch, Hooks& hooks) {
    const uint32_t r = 1u << levels;
    Buffers b(first, n, stride, r, scratch);
    const Schedule s = schedule(false, levels, twisted);
    for (int i = 0; i < s.count; ++i) {
        const NetOp& op = s.ops[i];
        if constexpr (Hooks::gathers) {
            if (op.h == r / 2) {
                hooks.gather(op.a, b.p[op.A]);
                hooks.gather(op.a + op.h, b.p[op.B]);
            }
        }
        forward_fly(b.p[op.A], b.p[op.B], b.p[op.OA], b.p[op.OB], exps_of(op, levels, n, t, twisted), n);
    }
}

template <typename Hooks>
void dit_small(uint32_t* first, uint64_t n, uint64_t stride, uint32_t levels, uint64_t t, bool twisted,
               uint32_t* scratch, Hooks& hooks) {
    const uint32_t r = 1u << levels;
    Buffers b(first, n, stride, r, scratch);
    const Schedule s = schedule(true, levels, twisted);
    for (int i = 0; i < s.count; ++i) {
        const NetOp& op = s.ops[i];
        inverse_fly(b.p[op.A], b.p[op.B], b.p[op.OA], b.p[op.OB], exps_of(op, levels, n, t, twisted), n);
        // Done before the output hooks run, so that the spare buffer they receive is neither a
        // result nor a pending input.
        b.move(op);
        if constexpr (Hooks::outputs) {
            if (op.h == r / 2) {
                hooks.output(op.a, b.p[op.OA], b.spare());
                hooks.output(op.a + op.h, b.p[op.OB], b.spare());
            }
        }
    }
}

namespace {

// A 16-point transform (and the twisted 4 x 4 split for any n): four columns of four, then four rows.
template <typename Hooks>
void dif16(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, bool twisted, uint32_t* scratch, Hooks& hooks) {
    // For n = 8, d16 is 64: column c has twist t + 64c and the rows have 4t. Column 0 of an
    // untwisted transform needs no twisted schedule.
    const uint64_t full = 128 * n, d16 = 8 * n;
    for (uint64_t c = 0; c < 4; ++c) {
        Hooks h = hooks.sub(c, 4);
        dif_small(first + c * stride, n, 4 * stride, 2, (t + c * d16) % full, twisted || c > 0, scratch, h);
    }
    NoHooks none;
    for (uint64_t i = 0; i < 4; ++i) dif_small(first + 4 * i * stride, n, stride, 2, 4 * t % full, twisted, scratch, none);
}

template <typename Hooks>
void dit16(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, bool twisted, uint32_t* scratch, Hooks& hooks) {
    const uint64_t full = 128 * n, d16 = 8 * n;
    NoHooks none;
    for (uint64_t i = 0; i < 4; ++i) dit_small(first + 4 * i * stride, n, stride, 2, 4 * t % full, twisted, scratch, none);
    for (uint64_t c = 0; c < 4; ++c) {
        Hooks h = hooks.sub(c, 4);
        dit_small(first + c * stride, n, 4 * stride, 2, (t + c * d16) % full, twisted || c > 0, scratch, h);
    }
}

// Column levels of a split at this level: 4 (radix 16) when n is a multiple of 8, else 3.
uint32_t column_levels(uint64_t n) { return n % 8 == 0 ? 4 : 3; }

}  // namespace

template <typename Hooks>
void dif_rec(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, bool twisted, uint32_t* scratch,
             Hooks hooks) {
    const uint64_t full = 128 * n;
    t %= full;
    if (k == 1) {
        if (twisted && t != 0) bad_schedule();
        hooks.gather(0, first);
        hooks.gather(1, first + stride);
        hnt_ring::sum_diff(first, first + stride, first, first + stride, n);
        return;
    }
    if (k <= 3) {
        dif_small(first, n, stride, k, t, twisted, scratch, hooks);
        return;
    }
    // Twisted sizes 16 and 32 have splits of their own: the general one could leave twisted rows
    // of two elements, which the k = 1 case rejects.
    if (k == 4 && (twisted || n % 8 == 0)) {
        dif16(first, n, stride, t, twisted, scratch, hooks);
        return;
    }
    if (k == 5 && twisted) {
        // Four columns of eight, then eight rows of four.
        for (uint64_t c = 0; c < 4; ++c) {
            Hooks h = hooks.sub(c, 4);
            dif_small(first + c * stride, n, 4 * stride, 3, (t + c * 4 * n) % full, true, scratch, h);
        }
        NoHooks none;
        for (uint64_t i = 0; i < 8; ++i) dif_small(first + 4 * i * stride, n, stride, 2, 8 * t % full, true, scratch, none);
        return;
    }
    // With n = 8 and k = 7, e is 4: eight columns of 16 with twists t + 8c, then 16 rows of eight
    // with twist 16t.
    const uint32_t e = column_levels(n);
    const uint64_t columns = uint64_t(1) << (k - e), dk = full >> k;
    for (uint64_t c = 0; c < columns; ++c) {
        Hooks h = hooks.sub(c, columns);
        const uint64_t tc = (t + c * dk) % full;
        if (e == 4) {
            dif16(first + c * stride, n, columns * stride, tc, twisted || c > 0, scratch, h);
        } else {
            dif_small(first + c * stride, n, columns * stride, 3, tc, twisted || c > 0, scratch, h);
        }
    }
    const uint64_t rows = uint64_t(1) << e;
    for (uint64_t i = 0; i < rows; ++i)
        dif_rec(first + i * columns * stride, n, stride, k - e, (t << e) % full, twisted, scratch, NoHooks{});
}

// Undoes dif_rec with the same splits, rows before columns. The hooks go to the columns, because
// values are final only there.
template <typename Hooks>
void dit_rec(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, bool twisted, uint32_t* scratch,
             Hooks hooks) {
    const uint64_t full = 128 * n;
    t %= full;
    if (k == 1) {
        if (twisted && t != 0) bad_schedule();
        hnt_ring::sum_diff(first, first + stride, first, first + stride, n);
        hooks.output(0, first, scratch);
        hooks.output(1, first + stride, scratch);
        return;
    }
    if (k <= 3) {
        dit_small(first, n, stride, k, t, twisted, scratch, hooks);
        return;
    }
    if (k == 4 && (twisted || n % 8 == 0)) {
        dit16(first, n, stride, t, twisted, scratch, hooks);
        return;
    }
    if (k == 5 && twisted) {
        NoHooks none;
        for (uint64_t i = 0; i < 8; ++i) dit_small(first + 4 * i * stride, n, stride, 2, 8 * t % full, true, scratch, none);
        for (uint64_t c = 0; c < 4; ++c) {
            Hooks h = hooks.sub(c, 4);
            dit_small(first + c * stride, n, 4 * stride, 3, (t + c * 4 * n) % full, true, scratch, h);
        }
        return;
    }
    const uint32_t e = column_levels(n);
    const uint64_t columns = uint64_t(1) << (k - e), dk = full >> k;
    const uint64_t rows = uint64_t(1) << e;
    for (uint64_t i = 0; i < rows; ++i)
        dit_rec(first + i * columns * stride, n, stride, k - e, (t << e) % full, twisted, scratch, NoHooks{});
    for (uint64_t c = 0; c < columns; ++c) {
        Hooks h = hooks.sub(c, columns);
        const uint64_t tc = (t + c * dk) % full;
        if (e == 4) {
            dit16(first + c * stride, n, columns * stride, tc, twisted || c > 0, scratch, h);
        } else {
            dit_small(first + c * stride, n, columns * stride, 3, tc, twisted || c > 0, scratch, h);
        }
    }
}

// The templates are defined in this source, so a hook type used from another one must be
// instantiated here, or linking fails.
#define HNT_NET_INSTANTIATE(H)                                                                                     \
    template void dif_small<H>(uint32_t*, uint64_t, uint64_t, uint32_t, uint64_t, bool, uint32_t*, H&);         \
    template void dit_small<H>(uint32_t*, uint64_t, uint64_t, uint32_t, uint64_t, bool, uint32_t*, H&);         \
    template void dif_rec<H>(uint32_t*, uint64_t, uint64_t, uint32_t, uint64_t, bool, uint32_t*, H);            \
    template void dit_rec<H>(uint32_t*, uint64_t, uint64_t, uint32_t, uint64_t, bool, uint32_t*, H);
HNT_NET_INSTANTIATE(NoHooks)
HNT_NET_INSTANTIATE(Gather)
HNT_NET_INSTANTIATE(Output)
#undef HNT_NET_INSTANTIATE

}  // namespace hnt_net
