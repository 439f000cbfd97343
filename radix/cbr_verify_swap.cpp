// Swap-mode verification of a radix conversion.
#include "radix/cbr_verify_swap.h"

#include <algorithm>

#include "radix/cbr_convert_swap.h"
#include "radix/cbr_plan_swap.h"
#include "radix/cbr_verify.h"
#include "runtime/exception.h"
#include "runtime/hash.h"
#include "runtime/status_line.h"
#include "storage/stream_kernels.h"
#include "storage/swap_space.h"

namespace {

// Verifies a conversion whose input lies in a swap file, using bounded working memory.
// CBR_verify_S powers R in memory while the steps fit, writes the result to a file and finishes
// the remaining exponent bits with swap_step. Once the power's hash matches, the power and the
// leading words of x are transformed into files, multiplied pointwise, transformed back and
// hashed. The one memory block serves each stage in turn, and files are released as soon as their
// contents have been consumed.
uint64_t read_word(SwapFile* file, uint64_t offset) {
    uint64_t w = 0;
    file->read(offset, 8, &w);
    return w;
}

// P on swap: len words from word `first` of its file, zw zero words below it dropped.
struct SwapPower {
    std::unique_ptr<SwapFile> file;
    // Low zero words are skipped by moving this index instead of rewriting the file, so the word
    // it points at is nonzero.
    uint64_t first = 0;
    uint64_t len = 0;
    uint64_t zw = 0;
};

// One powering step on swap; false when the working memory is below the square's transform.
bool swap_step(SwapDescriptor* d, const TwiddleTables* tables, SwapPower& p, bool bit, uint64_t R, void* memory,
               uint64_t bytes, uint64_t threads, StatusLine* status) {
    CbrSwapTransform tr;
    conv_get_swap_transform_c64i(tr.holder, 2 * p.len, bytes, swap_min_io(d), threads, tables);
    // The transform is built with `bytes` as its limit but may still need more; leaving here keeps
    // p and its file untouched.
    if (bytes < tr->work_bytes) return false;
    StatusScope scope(status);
    scope.push_count(cbr_digits_of_words(double(p.len)), 'Y', kRedrawNone);
    scope.push("  ", 'W', kRedrawWhenDue);
    {
        std::unique_ptr<SwapFile> fsqr = d->create_file(tr->operand_bytes, L"nbr_CBR_power_fsqr.sf");
        tr->forward_c64i(fsqr.get(), 0, p.file.get(), 8 * p.first, p.len, memory, bytes, status);
        // The old power is needed only until its transform exists, so it is released before the
        // larger file of the same name is created. That file has one word beyond the square for
        // the carry of the multiplication by R.
        p.file.reset();
        p.file = d->create_file(8 * (2 * p.len + 1), L"nbr_CBR_power.sf");
        tr->pointwise_sqr(fsqr.get(), 0, fsqr.get(), 0, memory, bytes, status);
        tr->inverse_c64i(fsqr.get(), 0, p.file.get(), 0, 0, 2 * p.len, memory, bytes, status);
    }
    SwapFile* f = p.file.get();
    if (cbr_swap_hook != nullptr) cbr_swap_hook(CbrSwapStage::kVerifySquare, f, 0, 2 * p.len);
    uint64_t j = 2 * p.len;
    // The top word of P is nonzero, so its square fills at least 2 * len - 1 words and one test is
    // enough.
    if (read_word(f, 8 * (j - 1)) == 0) j--;
    p.zw *= 2;
    if (bit) {
        const uint64_t carry =
            nmd_mul_uW_u64(f, 0, j, R, 0, static_cast<uint64_t*>(memory), bytes / 8, status);
        // A zero carry is not stored, which keeps the top word nonzero for the next step.
        if (carry != 0) f->write(8 * j++, 8, &carry);
    }
    uint64_t i = 0;
    // Two tests are enough. The lowest word of P is nonzero and so has at most 63 trailing zero
    // bits; squaring makes that 126 and a factor R adds at most 63, giving 189, which is less than
    // three whole words.
    if (read_word(f, 0) == 0) i = read_word(f, 8) == 0 ? 2 : 1;
    p.first = i;
    p.len = j - i;
    p.zw += i;
    return true;
}

// An in-memory step needs its transform's operand and scratch beside the power; a length beyond the
// in-memory algorithms goes on swap.
bool step_fits(const TwiddleTables* tables, const CbrPower& p, uint64_t threads, uint64_t bytes) {
    try {
        return cbr_power_step_bytes(tables, p, threads) <= bytes;
    } catch (const nm_exception& e) {
        // Only this code means that the step should move to swap; other failures go on to the
        // caller.
        if (e.code == -4) return false;
        throw;
    }
}

}  // namespace

int CBR_check_power_S(SwapFile* power, uint64_t offset, uint64_t len, uint64_t factor, uint64_t expected,
                      uint64_t* buffer, uint64_t buffer_words, StatusLine* status) {
    StatusScope scope(status);
    scope.push("Hashing Power...  ", 'W', kRedrawWhenDue);
    const uint64_t h = m61_mul(nmd_hash_u64(power, offset, len, 0, buffer, buffer_words, status), factor);
    if (h == expected) return 0;
    return cbr_power_mismatch(expected, h);
}

int CBR_verify_S(SwapDescriptor* d, const TwiddleTables* tables, uint64_t R, uint64_t n, SwapFile* in_file,
                 uint64_t in_off, uint64_t in_len, uint64_t* hash, void* memory, uint64_t bytes, uint64_t threads,
                 StatusLine* status) {
    if (R < 2) return -3;
    if (n == 0 || in_len == 0) {
        *hash = 0;
        return 0;
    }
    // Room for R itself and the streaming passes' two words.
    if (memory == nullptr || bytes < 64) return kCbrHashMismatch;
    auto* W = static_cast<uint64_t*>(memory);
    const uint64_t words = bytes / 8;
    StatusScope scope(status);
    scope.restart_timer();
    const uint64_t expected = cbr_expected_power_hash(R, n);
    SwapPower sp;
    {
        StatusScope powering(status);
        powering.push("Powering...   ", 'W', kRedrawWhenDue);
        CbrPower p{W};
        W[0] = R;
        int bit = 62 - __builtin_clzll(n);
        // `bit` carries over to the swap loop below, so no exponent bit is lost or repeated. For n
        // = 5, if only the first step fits, R^2 is made here and swap_step turns it into R^5.
        for (; bit >= 0 && step_fits(tables, p, threads, bytes); bit--)
            cbr_power_step(tables, p, (n >> bit) & 1, R, threads, status);
        // The power goes to a file even when no swap step follows, because the hash check and the
        // product read it from there. Writing from W + p.i leaves sp.first at 0.
        sp.file = d->create_file(8 * p.len, L"nbr_CBR_power.sf");
        sp.file->write(0, 8 * p.len, W + p.i);
        sp.len = p.len;
        sp.zw = p.zw;
        for (; bit >= 0; bit--)
            if (!swap_step(d, tables, sp, (n >> bit) & 1, R, memory, bytes, threads, status)) return kCbrHashMismatch;
    }
    const int checked = CBR_check_power_S(sp.file.get(), 8 * sp.first, sp.len,
                                          sp.zw != 0 ? m61_pow_radix64(int64_t(sp.zw)) : 1, expected, W, words,
                                          status);
    if (checked != 0) return checked;

    CbrSwapTransform tr;
    uint64_t index = 0, need = 0, ob = 0;
    CBR_verify_sizes_S(tables, R, n, bytes, swap_min_io(d), threads, tr, &index, &need, &ob);
    if (bytes < need) return kCbrHashMismatch;
    const uint64_t k = std::min(index, in_len), len = sp.len, zw = sp.zw;
    std::unique_ptr<SwapFile> product;
    {
        StatusScope multiplying(status);
        multiplying.push("Multiplying...    ", 'W', kRedrawNone);
        multiplying.push_count(cbr_digits_of_words(double((len + k) >> 1)), 'Y', kRedrawWhenDue);
        std::unique_ptr<SwapFile> Ta, Tb;
        {
            StatusScope step(status);
            step.push("  MA-", 'T', kRedrawWhenDue);
            Ta = d->create_file(ob, L"nbr_Ta.sf");
            tr->forward_c64i(Ta.get(), 0, sp.file.get(), 8 * sp.first, len, memory, bytes, status);
            sp.file.reset();
        }
        {
            StatusScope step(status);
            step.push("  MB-", 'T', kRedrawWhenDue);
            Tb = d->create_file(ob, L"nbr_Tb.sf");
            // in_off marks the end of x, so stepping back 8 * k bytes selects its k most
            // significant words.
            tr->forward_c64i(Tb.get(), 0, in_file, in_off - 8 * k, k, memory, bytes, status);
        }
        StatusScope step(status);
        step.push("  MI-", 'T', kRedrawWhenDue);
        tr->pointwise_mul(Ta.get(), 0, Tb.get(), 0, memory, bytes, status);
        Tb.reset();
        // floor(x_k R^n): the product shifted down by k - zw words, or the whole product when zw > k.
        const uint64_t start = zw <= k ? k - zw : 0;
        // The size must be exactly the words kept, since the hash below takes its word count from
        // it: k = 5, zw = 2 and len = 3 give start = 3 and 5 words.
        product = d->create_file(8 * (k + len - start), L"nbr_Product.sf");
        tr->inverse_c64i(Ta.get(), 0, product.get(), 0, start, k + len, memory, bytes, status);
    }
    StatusScope hashing(status);
    hashing.push("Hashing Binary... ", 'W', kRedrawWhenDue);
    uint64_t h = nmd_hash_u64(product.get(), 0, product->size / 8, 0, W, words, status);
    // Restores the zero words that the shift by k did not use up: zw = 7 and k = 5 give a factor
    // of 2^128, which is 64 modulo 2^61 - 1.
    if (zw > k) h = m61_mul(h, m61_pow_radix64(int64_t(zw - k)));
    *hash = h;
    hashing.pop_all();
    if (status != nullptr) scope.print_elapsed('T');
    return 0;
}
