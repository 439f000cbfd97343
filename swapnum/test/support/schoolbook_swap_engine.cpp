// The schoolbook swap engine of the swap numbers' tests.
#include "swapnum/test/support/schoolbook_swap_engine.h"

#include <algorithm>
#include <new>
#include <vector>

#include "bignum/convolution_descriptors.h"
#include "bignum/test/support/ref_arith.h"
#include "runtime/exception.h"
#include "storage/swap_float.h"

namespace {

using Units = std::vector<uint32_t>;

// Computes cyclic products by exact integer arithmetic on 32-bit units, behind the swap transform
// interface. A forward transform is the operand folded modulo 2^(32 units) - 1, a pointwise
// product is multiplied out and folded again, and the inverse copies out the requested units.
// Calls are counted, and a countdown can make one of them throw before it touches a file.
Units read_units(SwapFile* f, uint64_t offset, uint64_t n) {
    Units u(n);
    if (n) f->read(offset, 4 * n, u.data());
    return u;
}

void write_units(SwapFile* f, uint64_t offset, const Units& u) {
    if (!u.empty()) f->write(offset, 4 * u.size(), u.data());
}

Units schoolbook(const Units& a, const Units& b) {
    const ref::Words p = ref::mul(ref::pack(a.data(), a.size()), ref::pack(b.data(), b.size()));
    Units r(a.size() + b.size(), 0);
    // Low half first: unit 3 is the high half of p[1]. The bounds cover a product with fewer or
    // more units than r.
    for (size_t i = 0; i < 2 * p.size() && i < r.size(); i++) r[i] = static_cast<uint32_t>(p[i / 2] >> (32 * (i % 2)));
    return r;
}

// x modulo 2^(32 u) - 1 in u units; the all-ones form of zero is written as zero.
Units fold(const Units& x, uint64_t u) {
    Units acc(u, 0);
    for (uint64_t k = 0; k < x.size(); k += u) {
        const uint64_t n = std::min<uint64_t>(u, x.size() - k);
        uint64_t c = 0;
        for (uint64_t i = 0; i < u; i++) {
            c += uint64_t(acc[i]) + (i < n ? x[k + i] : 0);
            acc[i] = uint32_t(c);
            c >>= 32;
        }
        // With u = 1, 2^32 - 1 plus 2 leaves 1 and carry 1, which comes back in to give 2. The
        // loop repeats if the carry runs through every unit.
        while (c != 0) {  // 2^(32 u) is 1
            for (uint64_t i = 0; i < u && c != 0; i++) {
                c += acc[i];
                acc[i] = uint32_t(c);
                c >>= 32;
            }
        }
    }
    if (std::all_of(acc.begin(), acc.end(), [](uint32_t v) { return v == ~uint32_t(0); }))
        std::fill(acc.begin(), acc.end(), 0);
    return acc;
}

class SchoolbookSwapTransform : public SwapTransform {
public:
    const SchoolbookSwapEngine* engine;
    uint64_t units;

    // 1000 bits give 31 + 16 = 47 units, so a product of the asked length does not wrap. Callers
    // size their transform files by operand_bytes.
    SchoolbookSwapTransform(const SchoolbookSwapEngine* e, uint64_t bits) : engine(e), units(bits / 32 + 16) {
        operand_bytes = 4 * units;
    }
    void forward_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset, uint64_t L,
                      void*, uint64_t, StatusLine*) override {
        // Counted before the countdown, so a call that fails still shows in the totals.
        engine->calls.forward++;
        engine->count_down();
        write_units(T_file, T_offset, fold(read_units(in_file, in_offset, L), units));
    }
    void pointwise_sqr(SwapFile* out_file, uint64_t out_offset, SwapFile* in_file, uint64_t in_offset, void*,
                       uint64_t, StatusLine*) override {
        engine->calls.pointwise++;
        engine->calls.sqr++;
        engine->count_down();
        // The input is read whole before the write, so both may be the same file, as when a square
        // is not kept.
        const Units x = read_units(in_file, in_offset, units);
        write_units(out_file, out_offset, fold(schoolbook(x, x), units));
    }
    void pointwise_mul(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset, void*, uint64_t,
                       StatusLine*) override {
        engine->calls.pointwise++;
        engine->calls.mul++;
        engine->count_down();
        const Units a = read_units(A_file, A_offset, units), b = read_units(B_file, B_offset, units);
        write_units(A_file, A_offset, fold(schoolbook(a, b), units));
    }
    void inverse_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset, uint64_t start,
                      uint64_t end, void*, uint64_t, StatusLine*) override {
        engine->calls.inverse++;
        engine->count_down();
        engine->last_result_words = out_file->size / 8;
        // start and end are in 32-bit units; halving turns them into 64-bit words.
        engine->last_dropped = start / 2, engine->last_full = end / 2;
        const Units x = read_units(T_file, T_offset, units);
        Units w(end - start, 0);
        for (uint64_t i = start; i < end && i < units; i++) w[i - start] = x[i];
        write_units(out_file, out_offset, w);
    }
    bool same_params(const SwapTransform& other) const override {
        const auto* o = dynamic_cast<const SchoolbookSwapTransform*>(&other);
        return o != nullptr && o->units == units;
    }
};

}  // namespace

void SchoolbookSwapEngine::count_down() const {
    if (fail_at == 0) return;
    // fail_at = 3 lets two calls pass and throws in the third. It then stands at 0, which turns
    // the countdown off, so later calls run normally.
    if (--fail_at == 0) {
        nm_exception e;
        e.code = 5;
        e.message = "Hardware Error";
        e.raise_mode = 2;
        throw e;
    }
}

SwapTransform* SchoolbookSwapEngine::make_swap_transform(const TwiddleTables*, void* storage, uint64_t bits,
                                                         uint64_t, uint64_t, uint64_t) const {
    static_assert(sizeof(SchoolbookSwapTransform) <= SwapTransformHolder::kStorageBytes);
    // The object is built in the caller's storage and must be destroyed in place, not deleted;
    // null storage gives null.
    return storage ? new (storage) SchoolbookSwapTransform(this, bits) : nullptr;
}

// The current engine is saved before the new one is registered, and the destructor puts it back.
// The new engine is held by pointer and must outlive this scope.
ScopedSwapEngine::ScopedSwapEngine(const SwapConvolutionEngine* engine)
    : saved_(build_convolution().c64i.hnt.engine.load()) {
    register_hnt_engine(nb::this_build_id(), engine);
}

ScopedSwapEngine::~ScopedSwapEngine() { register_hnt_engine(nb::this_build_id(), saved_); }
