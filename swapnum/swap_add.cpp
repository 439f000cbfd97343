// Sums and differences of swap numbers: both operands stream through the work buffer (a's words in its
// first half, b's in the second) and the result is written into a new file, one block per step.
#include <algorithm>
#include <climits>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "runtime/text_format.h"
#include "swapnum/swap_arith.h"

namespace {

// Half a 4 MiB buffer: below it every transfer is small enough to cost performance.
constexpr uint64_t kComfortableChunk = 262144;

struct Window {
    int64_t low = 0;
    uint64_t n = 0;
};

// [low, top) over the non-zero operands only: a zero operand would anchor the window at position 0.
Window window_of(const SwapFloat& a, const SwapFloat& b, uint64_t p) {
    int64_t top = INT64_MIN, bottom = INT64_MAX;
    for (const SwapFloat* x : {&a, &b}) {
        if (x->L == 0) continue;
        top = std::max(top, x->top());
        bottom = std::min(bottom, x->exp);
    }
    if (top == INT64_MIN) return {};
    const int64_t low = p == 0 ? bottom : std::max(bottom, top - static_cast<int64_t>(p + 1));
    return {low, static_cast<uint64_t>(top - low)};
}

// Words per operand and step. Prints the buffer size and `figure` before the warning or the failure.
uint64_t pass_chunk(const SwapContext& ctx, uint64_t figure, const char* warning) {
    const uint64_t chunk = ctx.buffer_bytes / 16;
    if (chunk < kComfortableChunk) {
        Console::print_u64(ctx.buffer_bytes, ' ');
        Console::print("  ", ' ');
        Console::print_u64(figure, ' ');
        if (chunk == 0) fatal_invalid_parameters();
        Console::print_error(warning);
    }
    return chunk;
}

struct PassResult {
    uint64_t carry = 0;  // carry or borrow out of the top
    uint64_t used = 0;   // 1 + index of the highest non-zero result word; 0 when all are zero
};

// out[0, n) = a + b (or a - b) over positions low ... low+n-1.
PassResult stream_pass(const SwapContext& ctx, SwapFile* out, const SwapFloat& a, const SwapFloat& b, int64_t low,
                       uint64_t n, bool subtract, uint64_t chunk) {
    uint64_t* A = static_cast<uint64_t*>(ctx.buffer);
    uint64_t* B = A + chunk;
    PassResult r;
    const uint64_t steps = n == 0 ? 0 : (n - 1) / chunk + 1;
    for (uint64_t k = 0; k < steps; k++) {
        StatusScope scope(ctx.status);
        scope.push_progress(static_cast<int64_t>(k), static_cast<int64_t>(steps), 'G', kRedrawWhenDue);
        const uint64_t first = k * chunk;
        const uint64_t w = std::min(chunk, n - first);
        const int64_t pos = low + static_cast<int64_t>(first);
        a.read_range(A, pos, w);
        b.read_range(B, pos, w);
        for (uint64_t i = 0; i < w; i++) {
            const uint64_t x = A[i], y = B[i];
            if (subtract) {
                const uint64_t d = x - y;
                const uint64_t c = (x < y) | (d < r.carry);
                A[i] = d - r.carry;
                r.carry = c;
            } else {
                const uint64_t s = x + y;
                const uint64_t c = (s < x) | (s + r.carry < s);
                A[i] = s + r.carry;
                r.carry = c;
            }
            if (A[i] != 0) r.used = first + i + 1;
        }
        out->write(8 * first, 8 * w, A);
    }
    return r;
}

SwapFloat new_number(const SwapContext& ctx, const wchar_t* name, uint64_t words) {
    SwapFloat r;
    r.owner = ctx.descriptor->create_file(8 * words, name);
    r.swap_file = r.owner.get();
    r.AL = words;
    return r;
}

// out = |a| - |b| with `sign`, redone as |b| - |a| with the other sign when the prediction was wrong.
void signed_difference(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a,
                       const SwapFloat& b, uint64_t p, uint8_t sign, const char* mispredicted) {
    SwapFloat r;
    if (nof_cdi_GFP::usub(ctx, r, name, a, b, p)) {
        Console::print_error(mispredicted);
        nof_cdi_GFP::usub(ctx, r, name, b, a, p);
        sign ^= 1;
    }
    if (r.L != 0) r.sign = sign;
    out = std::move(r);
}

// |a| + |b| over the window into a new number; the carry out of the top becomes one more word.
SwapFloat magnitude_sum(const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
                        const Window& win, uint64_t chunk) {
    SwapFloat r = new_number(ctx, name, win.n + 4);
    const PassResult pass = stream_pass(ctx, r.swap_file, a, b, win.low, win.n, false, chunk);
    r.L = win.n;
    r.exp = win.n == 0 ? 0 : win.low;
    if (pass.carry != 0) {
        const uint64_t one = 1;
        r.swap_file->write(8 * win.n, 8, &one);
        r.L++;
    }
    return r;
}

// A sum or difference with a zero operand is the other operand, kept to p + 2 words as an in-memory copy
// at precision p is.
void copy_of(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& x, uint64_t p,
             uint8_t sign) {
    const uint64_t chunk = pass_chunk(ctx, p == 0 ? 0 : p + 1,
                                      "nof_cdi_GFP::uadd(): Buffer size is very small.\n"
                                      "Expect possible performance degradation.");
    const uint64_t n = p == 0 ? x.L : std::min(x.L, p + 2);
    const SwapFloat zero;
    SwapFloat r = magnitude_sum(ctx, name, x, zero, Window{x.top() - static_cast<int64_t>(n), n}, chunk);
    r.sign = sign;
    out = std::move(r);
}

// |a| + |b| with `sign`.
void signed_sum(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
                uint64_t p, uint8_t sign) {
    SwapFloat r;
    nof_cdi_GFP::uadd(r, ctx, name, a, b, p);
    r.sign = sign;
    out = std::move(r);
}

}  // namespace

namespace nof_cdi_GFP {

void uadd(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
          uint64_t p) {
    const uint64_t chunk = pass_chunk(ctx, p == 0 ? 0 : p + 1,
                                      "nof_cdi_GFP::uadd(): Buffer size is very small.\n"
                                      "Expect possible performance degradation.");
    out = magnitude_sum(ctx, name, a, b, window_of(a, b, p), chunk);
}

bool usub(const SwapContext& ctx, SwapFloat& out, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
          uint64_t p) {
    const uint64_t chunk = pass_chunk(ctx, p == 0 ? 0 : p + 1,
                                      "nof_cdi_GFP::usub(): Buffer size is very small.\n"
                                      "Expect possible performance degradation.");
    if (&out != &a && &out != &b) out = SwapFloat();  // its file goes before the new one is made
    const Window win = window_of(a, b, p);
    SwapFloat r = new_number(ctx, name, win.n + 4);
    const PassResult pass = stream_pass(ctx, r.swap_file, a, b, win.low, win.n, true, chunk);
    if (pass.carry != 0) {
        r = SwapFloat();  // discarded; an operand given as out stays as it was
        if (&out != &a && &out != &b) out = SwapFloat();
        return true;
    }
    r.L = pass.used;
    r.exp = pass.used == 0 ? 0 : win.low;
    out = std::move(r);
    return false;
}

}  // namespace nof_cdi_GFP

namespace SwapFloatO {

void add(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
         uint64_t p) {
    if (a.L == 0 && b.L == 0) {
        out = SwapFloat::create_zero(ctx.descriptor, name);
    } else if (a.L == 0 || b.L == 0) {
        copy_of(out, ctx, name, a.L != 0 ? a : b, p, a.L != 0 ? a.sign : b.sign);
    } else if (a.sign == b.sign) {
        signed_sum(out, ctx, name, a, b, p, a.sign);
    } else {
        signed_difference(out, ctx, name, a, b, p, a.sign,
                          "SwapFloatO::add(): Mispredicted subtraction. Redoing operation...");
    }
}

void sub(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
         uint64_t p) {
    if (a.L == 0 && b.L == 0) {
        out = SwapFloat::create_zero(ctx.descriptor, name);
    } else if (a.L == 0 || b.L == 0) {
        copy_of(out, ctx, name, a.L != 0 ? a : b, p, a.L != 0 ? a.sign : static_cast<uint8_t>(b.sign ^ 1));
    } else if (a.sign != b.sign) {
        signed_sum(out, ctx, name, a, b, p, a.sign);
    } else {
        signed_difference(out, ctx, name, a, b, p, a.sign,
                          "SwapFloatO::sub(): Mispredicted subtraction. Redoing operation...");
    }
}

void rsub(SwapFloat& out, const SwapContext& ctx, const wchar_t* name, const SwapFloat& a, const SwapFloat& b,
          int64_t pos, uint64_t c, uint8_t sign) {
    const uint64_t chunk = pass_chunk(ctx, c + 1,
                                      "SwapFloatO::rsub(): Buffer size is very small.\n"
                                      "Expect possible performance degradation.");
    SwapFloat r = new_number(ctx, name, c + 5);
    const int64_t low = pos - static_cast<int64_t>(c + 1);
    stream_pass(ctx, r.swap_file, a, b, low, c + 1, true, chunk);  // the borrow out is dropped
    r.L = c + 1;
    r.exp = low;
    r.sign = sign;
    r.normalize(ctx.buffer, ctx.buffer_bytes);
    out = std::move(r);
}

}  // namespace SwapFloatO
