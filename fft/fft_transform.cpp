// The FFT transform object and the engine of the "FFT" descriptors.

#include "fft/fft_transform.h"

#include <cstring>
#include <new>

#include "fft/fft_outer_passes.h"
#include "fft/fft_passes.h"
#include "fft/fft_split_merge.h"
#include "runtime/fatal.h"

// Computes products modulo 2^capacity + 1 with a floating-point transform, and supplies the engine
// object that sizes, builds and hands out such transforms. A forward run splits words into pieces
// and transforms them into T; an inverse run does the point-wise step inside its inner passes,
// writes pieces back to scratch and merges them into words. Parameters and a built twiddle set
// must both be in place before a transform runs. The engine plans its tables through a fresh
// FFT_TwiddleBuilder in each call, so the size query and the build must be given the same lengths.
FFT_Transform::FFT_Transform(uint64_t length_bits, const TwiddleTables* tables_) {
    fft_params_for_length(params, length_bits);
    tables = tables_;
    set_sizes(length_bits);
}

// Does not touch tables, so a default-constructed object still needs them assigned before it can
// transform.
void FFT_Transform::init_exact(uint64_t length_bits) {
    fft_params_exact(params, length_bits);
    set_sizes(length_bits);
}

// Takes the parameters without a table lookup: odd 3, k 10 and 16 bits give 3072 points and a
// capacity of 49152 bits. Tables are cleared and must be set before use; an odd factor other than
// 1, 3 or 5 is refused later, when the passes are chosen.
void FFT_Transform::init_params(int odd, int k, int bits) {
    params.odd = odd;
    params.k = k;
    params.bits = bits;
    params.points = int64_t(odd) << k;
    params.capacity = params.points * bits;
    tables = nullptr;
    set_sizes(uint64_t(params.capacity));
}

void FFT_Transform::init_from_params(const fft_params_t& p, const TwiddleTables* tables_) {
    params = p;
    tables = tables_;
    set_sizes(uint64_t(p.capacity));
}

// The length may be below the capacity, but the buffers depend on the points alone. For 3072
// points an operand buffer takes 24576 bytes and the pieces 12288, so two operands plus pieces
// make 20 bytes per point.
void FFT_Transform::set_sizes(uint64_t length) {
    length_bits = length;
    operand_bytes = uint64_t(params.points) * sizeof(double);
    scratch_bytes = uint64_t(params.points) * sizeof(uint32_t);
}

const char* FFT_Transform::name() const { return "FFT"; }

// The other object must really be an FFT_Transform, as the cast is unchecked. Comparing points is
// enough to compare odd and k, because an odd factor times a power of two splits in one way.
bool FFT_Transform::same_params(const ConvolutionTransform& other) const {
    const auto& o = static_cast<const FFT_Transform&>(other);
    return o.params.points == params.points && o.params.bits == params.bits;
}

// The header sits at the very start of the twiddle buffer, where the builder puts it.
const fft_twiddle_header_t* FFT_Transform::header() const {
    return reinterpret_cast<const fft_twiddle_header_t*>(tables->buffer);
}

void FFT_Transform::forward_pieces(double* T, const uint32_t* pieces) const {
    const fft_twiddle_header_t* h = header();
    const fft_radix_block_t* block = &h->blocks[fft_odd_index(params.odd)];
    switch (params.odd) {
        case 1: fft_forward_odd1(h, block, T, pieces, params.k); break;
        case 3: fft_forward_odd3(h, block, T, pieces, params.k); break;
        case 5: fft_forward_odd5(h, block, T, pieces, params.k); break;
        default: fatal_invalid_parameters();
    }
}

// Inner inverse passes (with the fused point-wise step), then the last pass into the pieces.
uint32_t FFT_Transform::inverse_pieces(double* T, const double* T2, Pointwise op, uint32_t* pieces) const {
    const fft_twiddle_header_t* h = header();
    const double* odd1 = h->odd_tables[fft_odd_index(1)];
    const double* oddt = h->odd_tables[fft_odd_index(params.odd)];
    const int s = params.k - 3;
    // Odd factor and operation are folded into one case number. The operations take 0 to 2, so
    // steps of 4 keep them apart: odd 3 with a product is 12 + 2 = 14. Only the product cases read
    // T2.
    switch (params.odd * 4 + int(op)) {
        case 4 + int(Pointwise::none): fft_inverse_radix4(odd1, T, s); break;
        case 4 + int(Pointwise::square): fft_inverse_radix4_fsqr(odd1, T, s); break;
        case 4 + int(Pointwise::product): fft_inverse_radix4_fmul(odd1, T, T2, s); break;
        case 12 + int(Pointwise::none): fft_inverse_top3(odd1, oddt, T, s); break;
        case 12 + int(Pointwise::square): fft_inverse_top3_fsqr(odd1, oddt, T, s); break;
        case 12 + int(Pointwise::product): fft_inverse_top3_fmul(odd1, oddt, T, T2, s); break;
        case 20 + int(Pointwise::none): fft_inverse_top5(odd1, oddt, T, s); break;
        case 20 + int(Pointwise::square): fft_inverse_top5_fsqr(odd1, oddt, T, s); break;
        case 20 + int(Pointwise::product): fft_inverse_top5_fmul(odd1, oddt, T, T2, s); break;
        default: fatal_invalid_parameters();
    }
    return nma_FFTv3_irt_inverse(h->blocks[fft_odd_index(params.odd)], T, pieces, params.odd, params.k,
                                 params.bits);
}

// The merge always produces words [0, end); with start > 0 it goes through T (destroyed anyway) and
// only words [start, end) are copied out.
void FFT_Transform::inverse_words(double* T, const double* T2, Pointwise op, uint32_t* out, uint64_t start,
                                  uint64_t end, void* scratch) const {
    auto* pieces = static_cast<uint32_t*>(scratch);
    inverse_pieces(T, T2, op, pieces);
    if (start == 0) {
        fft_merge_points(params.bits, pieces, params.points, out, int64_t(end));
        return;
    }
    // T can be reused as word storage because its contents are already in the pieces. It is large
    // enough: at most 21 bits per point need under 3 bytes, and T has 8.
    auto* words = reinterpret_cast<uint32_t*>(T);
    fft_merge_points(params.bits, pieces, params.points, words, int64_t(end));
    // An empty range copies nothing, though the inverse has still run and destroyed T.
    if (end > start) std::memcpy(out, words + start, (end - start) * sizeof(uint32_t));
}

// Operands shorter than the capacity are zero-extended by the split; longer ones end the program
// there. The pieces are used up once T is filled, so scratch is free again on return.
void FFT_Transform::forward(void* T, const uint32_t* in, uint64_t words, void* scratch) {
    auto* pieces = static_cast<uint32_t*>(scratch);
    fft_split_words(params.bits, pieces, params.points, in, int64_t(words));
    forward_pieces(static_cast<double*>(T), pieces);
}

void FFT_Transform::inverse(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    inverse_words(static_cast<double*>(T), nullptr, Pointwise::none, out, start, end, scratch);
}

void FFT_Transform::inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    inverse_words(static_cast<double*>(T), nullptr, Pointwise::square, out, start, end, scratch);
}

// T1 is overwritten, while T2 is taken as const and so can serve further products.
void FFT_Transform::inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end,
                                 void* scratch) {
    inverse_words(static_cast<double*>(T1), static_cast<const double*>(T2), Pointwise::product, out, start, end,
                  scratch);
}

uint32_t FFT_Transform::sqr_ring(uint32_t* x, uint64_t words, void* scratch) {
    auto* pieces = static_cast<uint32_t*>(scratch);
    // The transform buffer follows the pieces in scratch. Its offset is 4 bytes per point, so it
    // keeps the 32-byte alignment of scratch when the points are a multiple of 8.
    auto* T = reinterpret_cast<double*>(static_cast<char*>(scratch) + scratch_bytes);
    fft_split_words(params.bits, pieces, params.points, x, int64_t(words));
    forward_pieces(T, pieces);
    const uint32_t wrapped = inverse_pieces(T, nullptr, Pointwise::square, pieces);
    fft_merge_points(params.bits, pieces, params.points, x, int64_t(words));
    return wrapped;
}

uint32_t FFT_Transform::mul_ring(uint32_t* x, const uint32_t* y, uint64_t words, void* scratch) {
    // Ring operands must fill the capacity exactly, since the reduction is modulo 2^capacity + 1:
    // a capacity of 49152 bits means 1536 words.
    if (int64_t(words * 32) != params.capacity) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    auto* pieces = static_cast<uint32_t*>(scratch);
    auto* T1 = reinterpret_cast<double*>(static_cast<char*>(scratch) + scratch_bytes);
    auto* T2 = reinterpret_cast<double*>(reinterpret_cast<char*>(T1) + operand_bytes);
    fft_split_words(params.bits, pieces, params.points, x, int64_t(words));
    forward_pieces(T1, pieces);
    // The piece array is shared, so y may be split only after x has been transformed into T1.
    // Since x is written at the very end, y may be the same array as x.
    fft_split_words(params.bits, pieces, params.points, y, int64_t(words));
    forward_pieces(T2, pieces);
    const uint32_t wrapped = inverse_pieces(T1, T2, Pointwise::product, pieces);
    fft_merge_points(params.bits, pieces, params.points, x, int64_t(words));
    return wrapped;
}

// ---- Engine of the "FFT" descriptors ----

namespace {

class FftEngine : public ConvolutionEngine {
public:
    uint64_t tables_size(uint64_t bits) const override {
        FFT_TwiddleBuilder builder;
        builder.reserve(bits);
        return builder.total_bytes;
    }
    // Repeats the planning of tables_size, so a buffer of that size fits. The return value is the
    // first byte after the set, or null for a null buffer.
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        FFT_TwiddleBuilder builder;
        builder.reserve(bits);
        tables.buffer = static_cast<char*>(buffer);
        return builder.build(static_cast<char*>(buffer));
    }
    uint64_t memory(uint64_t bits, uint64_t) const override { return fft_max_work_bytes(bits); }
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                         uint64_t) const override {
        if (storage == nullptr) return nullptr;
        return new (storage) FFT_Transform(bits, tables);
    }
    RingConvolutionTransform* make_ring_transform(const TwiddleTables* tables, void* storage,
                                                  uint64_t bits) const override {
        static_assert(sizeof(FFT_Transform) <= kRingStorage);
        // Without storage nothing is built, but the probe still looks the length up, so an
        // unsupported length throws here as it would in a real construction.
        if (storage == nullptr) {
            FFT_Transform probe;
            probe.init_exact(bits);
            return nullptr;
        }
        auto* t = new (storage) FFT_Transform();
        // init_exact leaves tables alone, so they are assigned separately.
        t->init_exact(bits);
        t->tables = tables;
        return t;
    }
    uint64_t ring_tables_size(uint64_t bits, uint64_t ring_bits) const override {
        FFT_TwiddleBuilder builder;
        builder.reserve(bits);
        // Must come after reserve, which resets the limits; the combined set then covers both the
        // ordinary and the ring transforms.
        builder.extend_exact(ring_bits);
        return builder.total_bytes;
    }
    void* build_ring_tables(TwiddleTables& tables, uint64_t bits, uint64_t ring_bits, void* buffer) const override {
        FFT_TwiddleBuilder builder;
        builder.reserve(bits);
        builder.extend_exact(ring_bits);
        tables.buffer = static_cast<char*>(buffer);
        return builder.build(static_cast<char*>(buffer));
    }
};

// Holds no state, so one object with static lifetime can serve both builds and be registered by
// address.
const FftEngine kEngine;

}  // namespace

const ConvolutionEngine& fft_engine() { return kEngine; }

void register_fft_engines() {
    register_fft_engine(nb::BuildId::AVX2, &kEngine);
    register_fft_engine(nb::BuildId::XOP, &kEngine);
}
