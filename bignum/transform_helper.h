#pragma once
// Products that reuse the forward transform of an operand.
//
// A product through a transform is: forward each operand, multiply point-wise, inverse and release the
// carries. An operand that takes part in two products is transformed once. The inverse consumes the
// transform of its first operand (the record's data becomes null); the second operand stays usable.
//
// A transform shorter than the product gives a cyclic product: its top words wrap onto its low words and
// only the middle positions [f + g, f + e) are exact (f the lowest position, e the capacity in words,
// g = d - e for a product of d words). The Newton error terms take exactly that middle.
//
// Scratch layout of a TransformHelper: slot 1 at scratch, slot 2 at scratch + operand_bytes, the
// transform's work area (the `area` of the inverse operations) at scratch + 2 operand_bytes.

#include <cstddef>
#include <cstdint>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "bignum/exact_float.h"

struct BigFloatTransform {
    void* data = nullptr;  // forward-transformed words; null once spent
    ConvolutionTransform* transform = nullptr;
    int64_t exp = 0;  // position of the lowest transformed word
    uint64_t L = 0;   // transformed words
    int32_t sign = 1;
    int64_t top = 0;  // exp + L of the whole source number

    // Fills t from the top min(x.L, p+2) words of x and transforms them into data.
    static void forward(BigFloatTransform& t, const BigFloat& x, void* area, ConvolutionTransform* transform,
                        void* data, uint64_t p);
};

struct ExactFloatTransform {
    ConvolutionTransform* transform = nullptr;
    void* data = nullptr;
    int64_t exp = 0;
    uint64_t L = 0;
    uint64_t hash = 0;

    // Fills t with all words of x transformed into data.
    static void forward(ExactFloatTransform& t, const ExactFloat& x, void* area, ConvolutionTransform* transform,
                        void* data);
};

// Points of a pair of exact products where it can signal, or wait for, work running beside it.
struct PairSteps {
    virtual ~PairSteps() = default;
    // A, the first product's own operand, is transformed: its words are not read again.
    virtual void operands_read() {}
    // The first product's words are about to be written.
    virtual void before_write() {}
};

class TransformHelper {
public:
    static constexpr size_t kStorageBytes = 4096;

    // Builds the transform for a product of n 64-bit words and checks the scratch.
    TransformHelper(const MulParams& params, uint64_t n);
    TransformHelper(const TransformHelper&) = delete;
    TransformHelper& operator=(const TransformHelper&) = delete;

    ConvolutionTransform* transform() const { return transform_; }
    void* slot1() const { return scratch_; }
    void* slot2() const { return static_cast<char*>(scratch_) + transform_->operand_bytes; }
    void* area() const { return static_cast<char*>(scratch_) + 2 * transform_->operand_bytes; }
    // Scratch bytes the transform needs: two operand slots and the work area.
    uint64_t needed_bytes() const { return 2 * transform_->operand_bytes + transform_->scratch_bytes; }

    static void set_mul(BigFloat& X, const MulParams& params, const BigFloat& A, const BigFloat& B, uint64_t p);
    // X = A x B to pX and Y = D x B to pY, transforming B once when one transform serves both.
    static void set_mul2(const MulParams& params, BigFloat& X, uint64_t pX, BigFloat& Y, uint64_t pY,
                         const BigFloat& A, const BigFloat& B, const BigFloat& D);
    static void set_mul2_exact(const MulParams& params, ExactFloat& X, ExactFloat& Y, const ExactFloat& A,
                               const ExactFloat& B, const ExactFloat& D, PairSteps* steps = nullptr);
    static void set_mul2_exactR(const MulParams& params, ExactFloatR& X, ExactFloatR& Y, const ExactFloat& A,
                                const ExactFloat& B, const ExactFloat& D, int64_t pos, PairSteps* steps = nullptr);

    // Up to this many threads, an exact pair whose products both fit the one-thread FFT in half of the
    // scratch runs them side by side, one thread each (the shared operand transformed twice): at those
    // lengths the VST gains little from threads (about 1.5x on two, 2.3x on four) and the FFT on one thread
    // is about twice as fast as the VST on one.
    static constexpr uint64_t kSplitPairMaxThreads = 4;
    // Whether an exact pair of products of n1 and n2 words runs that way.
    static bool splits_pair(const MulParams& params, uint64_t n1, uint64_t n2);
    // Whether the one-thread FFT serves a product of n words within the scratch of params.
    static bool fits_one_thread_fft(const MulParams& params, uint64_t n);

private:
    // The helper whose transform serves both products (the longer one's), or null when each product
    // is better served by its own.
    static const TransformHelper* shared(const TransformHelper& h1, const TransformHelper& h2, uint64_t n1,
                                         uint64_t n2, bool exact);
    template <typename Out, typename Finish>
    static void exact_pair(const MulParams& params, Out& X, Out& Y, const ExactFloat& A, const ExactFloat& B,
                           const ExactFloat& D, PairSteps* steps, Finish finish);

    // On one thread, the FFT in place of the VST when the twiddles reach n and the scratch holds it.
    void take_one_thread_fft(uint64_t n);

    alignas(64) unsigned char storage_[kStorageBytes];
    const TwiddleTables* tables_ = nullptr;
    ConvolutionTransform* transform_ = nullptr;
    void* scratch_ = nullptr;
    uint64_t scratch_bytes_ = 0;
};

// Two transforms combine when they are of one class with equal parameters.
bool transforms_compatible(const ConvolutionTransform* a, const ConvolutionTransform* b);
