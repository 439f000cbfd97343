/*
 * Gives a big number held in a swap file its lifetime, its bounded reads and its in-place
 * arithmetic. Positions are absolute: the word at pos lies at byte T + 8 (pos - exp), and L alone
 * decides which stored words count, so trimming lowers L and leaves the file's bytes alone. Long
 * passes go chunk by chunk through a work buffer the caller lends, here or in the stream kernels.
 * A product or sum can push out one carry word, so AL must exceed L before either touches the
 * file. Move and destruction share one helper, which deletes or keeps the file by the owned flag.
 */
#include "storage/swap_float.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "runtime/strings.h"
#include "runtime/text_format.h"
#include "storage/stream_kernels.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

// The file a number owns goes with it, unless a checkpoint keeps the file for a resume.
void let_go(std::unique_ptr<SwapFile>& owner, uint8_t owned) {
    // release() gives up the pointer without destroying the SwapFile, so the kept file and its
    // object both stay. A view has owned 0 and no owner, and nothing happens for it.
    if (owned == 0) {
        if (owner) owner->descriptor->keep_file(owner.get());
        (void)owner.release();
    } else {
        owner.reset();
    }
}

uint64_t* words_of(void* buffer) { return static_cast<uint64_t*>(buffer); }

}  // namespace

SwapFloat& SwapFloat::operator=(SwapFloat&& other) noexcept {
    if (this == &other) return *this;
    // The old file must be let go under the old owned flag, before the lines below overwrite it. A
    // move construction arrives with a null owner, so nothing is freed.
    let_go(owner, owned);
    swap_file = other.swap_file;
    T = other.T;
    L = other.L;
    exp = other.exp;
    sign = other.sign;
    AL = other.AL;
    owner = std::move(other.owner);
    owned = other.owned;
    file.swap(other.file);
    words_check = other.words_check;
    check_base = other.check_base;
    // The source is left as a zero without an owner; its swap_file still points at the file that
    // moved.
    other.L = 0;
    other.exp = 0;
    other.AL = 0;
    other.sign = 1;
    return *this;
}

SwapFloat::~SwapFloat() { let_go(owner, owned); }

SwapFloat SwapFloat::create_zero(SwapDescriptor* descriptor, const wchar_t* name) {
    SwapFloat x;
    x.owner = descriptor->create_file(0, name);
    x.swap_file = x.owner.get();
    return x;
}

SwapFloat SwapFloat::create_from_words(SwapDescriptor* descriptor, const wchar_t* name, const uint64_t* words,
                                       uint64_t L, int64_t exp, uint8_t sign, uint64_t AL) {
    SwapFloat x;
    // The file gets room for at least L words, whatever AL the caller passes.
    x.AL = std::max(AL, L);
    x.owner = descriptor->create_file(8 * x.AL, name);
    x.swap_file = x.owner.get();
    if (L != 0) x.swap_file->write(0, 8 * L, words);
    x.L = L;
    x.exp = exp;
    x.sign = sign;
    return x;
}

SwapFloat SwapFloat::view_of(const SwapFloat& x) {
    SwapFloat v;
    v.swap_file = x.swap_file;
    v.T = x.T;
    v.L = x.L;
    v.exp = x.exp;
    v.sign = x.sign;
    v.AL = x.L;  // nothing above the stored words is the view's to write
    v.owned = 0;
    return v;
}

void SwapFloat::set_zero() {
    L = 0;
    exp = 0;
    sign = 1;
}

// ---- Reading ----

void SwapFloat::read_range(void* buffer, int64_t pos, uint64_t n) const {
    uint64_t* out = words_of(buffer);
    const int64_t end = pos + static_cast<int64_t>(n);
    const int64_t lo = std::max(pos, exp);
    const int64_t hi = std::min(end, top());
    // A range wholly outside the stored words must end here: lo - pos could exceed n, and the
    // first memset below would run past the buffer.
    if (L == 0 || lo >= hi) {
        std::memset(out, 0, 8 * n);
        return;
    }
    // With exp 2, L 3, pos 0 and n 4, lo is 2 and hi is 4: two zero words, then the two lowest
    // stored words.
    std::memset(out, 0, 8 * static_cast<uint64_t>(lo - pos));
    swap_file->read(T + 8 * static_cast<uint64_t>(lo - exp), 8 * static_cast<uint64_t>(hi - lo), out + (lo - pos));
    std::memset(out + (hi - pos), 0, 8 * static_cast<uint64_t>(end - hi));
}

uint64_t SwapFloat::read_word(int64_t pos) const {
    uint64_t w = 0;
    read_range(&w, pos, 1);
    return w;
}

// ---- Top-word clean-ups ----

void SwapFloat::drop_top_words(uint64_t* buffer, uint64_t bytes, uint64_t skip) {
    const uint64_t cap = bytes / 8;
    if (cap == 0) fatal_invalid_parameters();
    // A few stray top words cost one small read; a long run a logarithmic number of reads.
    for (uint64_t c = 512; L > 0; c *= 2) {
        // With L 2000 and 700 zero words on top, the first read drops 512 (L 1488), and the second
        // reads 1024 words, drops 188 and stops at L 1300.
        c = std::min({c, L, cap});
        swap_file->read(T + 8 * (L - c), 8 * c, buffer);
        uint64_t i = c;
        while (i > 0 && buffer[i - 1] == skip) i--;
        L -= c - i;
        if (i > 0) return;
    }
}

void SwapFloat::normalize(void* buffer, uint64_t bytes) {
    drop_top_words(words_of(buffer), bytes, 0);
    if (L == 0) set_zero();
}

void SwapFloat::strip_l1s(void* buffer, uint64_t bytes) {
    drop_top_words(words_of(buffer), bytes, kAllOnes);
    // The second pass drops zero words that lay under the all-ones run, and resets exp and sign if
    // nothing is left.
    normalize(buffer, bytes);
}

void SwapFloat::truncate_at(void* buffer, uint64_t bytes, int64_t pos) {
    if (L == 0) return;
    if (pos <= exp) return set_zero();
    if (pos >= top()) return;
    L = static_cast<uint64_t>(pos - exp);
    normalize(buffer, bytes);
}

// ---- Files and checkpoint text ----

void SwapFloat::rename_file(const std::wstring& name, bool read_only) { owner->rename(name, read_only); }

void SwapFloat::append_fields(std::wstring& text) const {
    append_field_w(text, L"    file:", file);
    append_field_i64_w(text, L"    T   :", static_cast<int64_t>(T));
    append_field_i64_w(text, L"    exp :", exp);
    append_field_i64_w(text, L"    L   :", static_cast<int64_t>(L));
    append_field_i64_w(text, L"    AL  :", static_cast<int64_t>(AL));
    append_field_i64_w(text, L"    sign:", sign);
}

// ---- In-place arithmetic ----

void SwapFloat::complement_ip(void* buffer, uint64_t bytes, StatusLine* status) {
    if (L == 0) return;
    uint64_t* w = words_of(buffer);
    const uint64_t chunk = bytes / 8;
    if (chunk == 0) fatal_invalid_parameters();
    const uint64_t n = (L - 1) / chunk + 1;
    bool met = false;  // a non-zero word seen: from then on every word is complemented
    for (uint64_t k = 0; k < n; k++) {
        StatusScope scope(status);
        scope.push_progress(static_cast<int64_t>(k), static_cast<int64_t>(n), 'G', kRedrawWhenDue);
        const uint64_t first = k * chunk;
        const uint64_t size = std::min(chunk, L - first);
        swap_file->read(T + 8 * first, 8 * size, w);
        for (uint64_t i = 0; i < size; i++) {
            if (met) {
                w[i] = ~w[i];
            } else if (w[i] != 0) {
                // Negation in two's complement: words 0, 5, 7 become 0, 2^64 - 5, ~7. The flag
                // carries over from chunk to chunk. An all-ones top word above the first non-zero
                // one turns into zero, and the result is not normalized here.
                w[i] = 0 - w[i];
                met = true;
            }
        }
        swap_file->write(T + 8 * first, 8 * size, w);
    }
}

void SwapFloat::mul_uW(const SwapContext& ctx, uint64_t w) {
    if (L == 0 || w == 1) return;
    if (w == 0) return set_zero();
    // Room for a carry is demanded up front, even when the product would not need it, because the
    // pass overwrites the words in place.
    if (L >= AL) {
        Console::print_u64(AL, ' ');
        Console::print("  ", ' ');
        Console::print_u64(L, ' ');
        fatal_invalid_parameters();
    }
    const uint64_t carry =
        nmd_mul_uW_u64(swap_file, T, L, w, 0, words_of(ctx.buffer), ctx.buffer_bytes / 8, ctx.status);
    if (carry != 0) {
        swap_file->write(T + 8 * L, 8, &carry);
        L++;
    }
}

void SwapFloat::mul_sW(int64_t w, const SwapContext& ctx) {
    uint64_t m = static_cast<uint64_t>(w);
    if (w < 0) {
        // Unsigned negation also gives the lowest int64 its right magnitude, 2^63.
        m = 0 - m;
        if (L != 0) sign ^= 1;
    }
    if (m == 1) return;
    StatusScope scope(ctx.status);
    scope.restart_timer();
    scope.push("Multiplying: ", 'W', kRedrawWhenDue);
    mul_uW(ctx, m);
    scope.clear();
}

void SwapFloat::add_ip(const SwapContext& ctx, uint64_t w, int64_t pos) {
    if (L == 0 || pos < exp || pos > top()) {
        nm_exception cause;
        cause.code = 0;
        cause.message = "SwapFloat::add_ip(): Magnitude is out of range.";
        throw nm_error(cause, nullptr);
    }
    if (AL < L + 1) raise_buffer_too_small("SwapFloat::add_ip()", AL, L + 1);
    const uint64_t r = static_cast<uint64_t>(pos - exp);
    uint64_t carry = w;
    // At pos == top() there is no word to add to, and w itself becomes the new top word.
    // Otherwise, with L 2, r 1 and an all-ones top word, adding 1 leaves 0 there and carries 1
    // into word 2.
    if (r < L) {
        carry = nmd_add_carry_u64(swap_file, T + 8 * r, L - r, &w, 1, words_of(ctx.buffer), ctx.buffer_bytes / 8, 0);
    }
    if (carry != 0) {
        swap_file->write(T + 8 * L, 8, &carry);
        L++;
    }
}
