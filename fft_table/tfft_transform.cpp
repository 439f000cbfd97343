// The table-FFT transform object and the engine of the "FFT" descriptors of its builds.
#include "fft_table/tfft_transform.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bignum/twiddle_tables.h"
#include "fft_table/tfft_dispatch.h"
#include "fft_table/tfft_pieces.h"
#include "fft_table/tfft_size_table.h"
#include "fft_table/tfft_twiddles.h"

// Multiplies large integers by cutting their words into pieces, transforming these in floating
// point, multiplying inside the inverse and merging the pieces back into words. A size table row
// fixes the points and the bits per piece, and the buffer sizes follow from the points. Plain
// products run as separate forward and inverse calls on the caller's buffers, while ring products
// do all steps in one call on a single work area. The engine at the end sizes and builds the
// twiddle tables and constructs transforms in caller storage; sizing and building repeat the same
// builder calls, so both must receive the same lengths.
TableFFT_Transform::TableFFT_Transform(uint64_t length, const TwiddleTables* tables_) {
    tables = tables_;
    const tfft_size_row_t row = tfft_plain_size(length);
    size_param = int(row.size_param);
    bits = int(row.bits);
    decode_size_param();
    length_bits = length;
}

// Clears tables, so the object only answers parameter questions until they are set; header() reads
// through that pointer for every transform.
void TableFFT_Transform::init_exact(uint64_t length) {
    tables = nullptr;
    length_bits = length;
    const tfft_size_row_t row = tfft_exact_size(length);
    size_param = int(row.size_param);
    bits = int(row.bits);
    decode_size_param();
}

void TableFFT_Transform::init_params(int a, int bits_, const TwiddleTables* tables_) {
    tables = tables_;
    size_param = a;
    bits = bits_;
    length_bits = decode_size_param();
}

// Needs size_param and bits set first. With a = 30 and 20 bits it gives 192 points, 1536 operand
// bytes, 768 scratch bytes and a capacity of 3840.
uint64_t TableFFT_Transform::decode_size_param() {
    const tfft_size_t s = tfft_decode_size_param(size_param);
    odd = s.odd;
    k = s.k;
    points = s.points;
    operand_bytes = points * 8;
    scratch_bytes = points * 4;
    capacity = points * uint64_t(bits);
    return capacity;
}

const char* TableFFT_Transform::name() const { return "FFT"; }

// The cast is unchecked, so other must be a TableFFT_Transform too.
bool TableFFT_Transform::same_params(const ConvolutionTransform& other) const {
    return static_cast<const TableFFT_Transform&>(other).size_param == size_param;
}

const tfft_twiddle_header_t* TableFFT_Transform::header() const {
    return reinterpret_cast<const tfft_twiddle_header_t*>(tables->buffer);
}

// An operand in the low half of the pieces (strictly) skips the upper half altogether.
void TableFFT_Transform::forward(void* T, const uint32_t* in, uint64_t L, void* scratch) {
    auto* pieces = static_cast<uint32_t*>(scratch);
    // With 64 points of 21 bits the lower half holds 672 bits: 20 words (640) take the short path,
    // 21 words (672) the full one. On the short path the upper pieces are not even zeroed, so the
    // split and tfft_forward must agree on low.
    const bool low = 32 * L < (points / 2) * uint64_t(bits);
    tfft_split_words(pieces, low ? points / 2 : points, in, L, bits);
    tfft_forward(tfft_form(), pieces, static_cast<double*>(T), size_param, low, header());
}

// Words [0, end) go straight to out when start is 0; otherwise through the dead transform buffer, which
// holds every word of the capacity (N·8 bytes against N·bits/8 with bits <= 21).
void TableFFT_Transform::merge_window(uint32_t* pieces, double* T, uint32_t* out, uint64_t start, uint64_t end) const {
    if (start == 0) {
        tfft_merge_points(pieces, out, end, bits);
        return;
    }
    auto* words = reinterpret_cast<uint32_t*>(T);
    // The merge starts at word 0, so the words below start are produced too and then dropped. The
    // test before the copy also keeps the unsigned difference from wrapping when end is below
    // start.
    tfft_merge_points(pieces, words, end, bits);
    if (end > start) std::memcpy(out, words + start, (end - start) * sizeof(uint32_t));
}

void TableFFT_Transform::inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    auto* pieces = static_cast<uint32_t*>(scratch);
    tfft_inverse_fsqr(pieces, static_cast<double*>(T), size_param, bits, header());
    merge_window(pieces, static_cast<double*>(T), out, start, end);
}

void TableFFT_Transform::inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    auto* pieces = static_cast<uint32_t*>(scratch);
    tfft_inverse_fmul(pieces, static_cast<double*>(T1), static_cast<const double*>(T2), size_param, bits, header());
    merge_window(pieces, static_cast<double*>(T1), out, start, end);
}

// The split reads all of p before the merge writes it, which is what allows working in place. Only
// the words enter: an operand equal to 2^capacity has all words 0 and would be squared as 0, so
// the caller has to treat it separately.
uint32_t TableFFT_Transform::sqr_ring(uint32_t* p, uint64_t L, void* work) {
    auto* pieces = static_cast<uint32_t*>(work);
    auto* T1 = reinterpret_cast<double*>(static_cast<char*>(work) + scratch_bytes);
    tfft_split_words(pieces, points, p, L, bits);
    tfft_forward(pieces, T1, size_param, header());
    const int flag = tfft_inverse_fsqr_carry(pieces, T1, size_param, bits, header());
    tfft_merge_points(pieces, p, L, bits);
    return uint32_t(flag);
}

uint32_t TableFFT_Transform::mul_ring(uint32_t* p, const uint32_t* q, uint64_t L, void* work) {
    auto* pieces = static_cast<uint32_t*>(work);
    auto* T1 = reinterpret_cast<double*>(static_cast<char*>(work) + scratch_bytes);
    auto* T2 = reinterpret_cast<double*>(reinterpret_cast<char*>(T1) + operand_bytes);
    tfft_split_words(pieces, points, p, L, bits);
    tfft_forward(pieces, T1, size_param, header());
    // Both operands share the one piece buffer, so p must already be transformed into T1 here.
    // Since p is written only by the final merge, q may be the same array as p.
    tfft_split_words(pieces, points, q, L, bits);
    tfft_forward(pieces, T2, size_param, header());
    const int flag = tfft_inverse_fmul_carry(pieces, T1, T2, size_param, bits, header());
    tfft_merge_points(pieces, p, L, bits);
    return uint32_t(flag);
}

// ---- Engine of the "FFT" descriptors ----

namespace {

class TableFftEngine : public ConvolutionEngine {
public:
    uint64_t tables_size(uint64_t bits) const override {
        TableFFT_TwiddleBuilder builder;
        return builder.reserve(bits);
    }
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        TableFFT_TwiddleBuilder builder;
        builder.reserve(bits);
        tables.buffer = static_cast<char*>(buffer);
        return builder.build(static_cast<char*>(buffer));
    }
    uint64_t memory(uint64_t bits, uint64_t) const override {
        // Null tables are enough because only the sizes are read. For 1344 bits, 64 points give
        // 256 + 2·512 = 1280 bytes.
        const TableFFT_Transform t(bits, nullptr);
        return t.scratch_bytes + 2 * t.operand_bytes;
    }
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                         uint64_t) const override {
        if (storage == nullptr) return nullptr;
        // The object lives in the caller's storage, which must be large and aligned enough for it
        // and must outlive it; the tables are referenced, not copied.
        return new (storage) TableFFT_Transform(bits, tables);
    }
    // The HNT's element products: transforms of exactly `bits` bits, and tables that reach them.
    RingConvolutionTransform* make_ring_transform(const TwiddleTables* tables, void* storage,
                                                  uint64_t bits) const override {
        static_assert(sizeof(TableFFT_Transform) <= kRingStorage);
        // Without storage the call still checks the size: init_exact raises when no exact row has
        // that capacity.
        if (storage == nullptr) {
            TableFFT_Transform probe;
            probe.init_exact(bits);
            return nullptr;
        }
        auto* t = new (storage) TableFFT_Transform;
        t->init_exact(bits);
        // Has to follow init_exact, which resets the pointer to null.
        t->tables = tables;
        return t;
    }
    uint64_t ring_tables_size(uint64_t bits, uint64_t ring_bits) const override {
        TableFFT_TwiddleBuilder builder;
        // reserve comes first because extend_exact starts from the size limit it leaves.
        // build_ring_tables repeats this order, so its total matches the size returned here.
        builder.reserve(bits);
        builder.extend_exact(ring_bits);
        return builder.total;
    }
    void* build_ring_tables(TwiddleTables& tables, uint64_t bits, uint64_t ring_bits, void* buffer) const override {
        TableFFT_TwiddleBuilder builder;
        builder.reserve(bits);
        builder.extend_exact(ring_bits);
        tables.buffer = static_cast<char*>(buffer);
        return builder.build(static_cast<char*>(buffer));
    }
};

// One constant without state serves all three builds: each table call makes its own builder, and
// the size tables follow the running build's lane count.
const TableFftEngine kEngine;

}  // namespace

const ConvolutionEngine& table_fft_engine() { return kEngine; }

void register_table_fft_engines() {
    register_fft_engine(nb::BuildId::SSE3, &kEngine);
    register_fft_engine(nb::BuildId::SSE41, &kEngine);
    register_fft_engine(nb::BuildId::AVX, &kEngine);
}
