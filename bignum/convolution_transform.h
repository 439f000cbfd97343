#pragma once
// Transform objects: one per product length, built by a descriptor inside storage its caller provides.
// Forward and inverse are separate so that the forward transform of an operand can serve several
// products. Destructors do nothing: storage is reused without a call.
//
// Every product operation has a 32-bit-word and a 64-bit-word form (overloads by the word pointer type);
// the 64-bit forms of the base class call the 32-bit forms with doubled lengths and positions. A class
// that overrides one form of an overload set adds `using ConvolutionTransform::<name>;` for the other.

#include <cstdint>

struct TwiddleTables;
class SwapFile;
class StatusLine;

class ConvolutionTransform {
public:
    const TwiddleTables* tables = nullptr;  // null for BKT
    uint64_t length_bits = 0;               // product length the object was made for
    uint64_t operand_bytes = 0;             // one forward-transformed operand
    uint64_t scratch_bytes = 0;             // work area of the inverse

    virtual ~ConvolutionTransform() = default;
    virtual const char* name() const = 0;

    // Whole products and windows through forward and inverse. Scratch: a square needs operand_bytes +
    // scratch_bytes, a product 2 operand_bytes + scratch_bytes.
    virtual void sqr(uint32_t* out, const uint32_t* in, uint64_t L, void* scratch);
    virtual void mul(uint32_t* out, const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch);
    virtual void sqr(uint64_t* out, const uint64_t* in, uint64_t L, void* scratch);
    virtual void mul(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch);
    virtual void sqr_window(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* in, uint64_t L,
                            void* scratch);
    virtual void mul_window(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A, uint64_t La,
                            const uint32_t* B, uint64_t Lb, void* scratch);
    virtual void sqr_window(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* in, uint64_t L,
                            void* scratch);
    virtual void mul_window(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A, uint64_t La,
                            const uint64_t* B, uint64_t Lb, void* scratch);

    // Forward transform of L words into the transform buffer T.
    virtual void forward(void* T, const uint32_t* in, uint64_t L, void* scratch) = 0;
    // Point-wise square (product) of stored transforms, inverse, carries released into words [start, end).
    virtual void inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) = 0;
    virtual void inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end,
                              void* scratch) = 0;
    virtual void forward(void* T, const uint64_t* in, uint64_t L, void* scratch);
    virtual void inverse_fsqr(void* T, uint64_t* out, uint64_t start, uint64_t end, void* scratch);
    virtual void inverse_fmul(void* T1, void* T2, uint64_t* out, uint64_t start, uint64_t end, void* scratch);

    // Equal parameters, so forward transforms made by either object combine. Callers check the class first.
    virtual bool same_params(const ConvolutionTransform& other) const = 0;
};

// Products modulo 2^N + 1 (N the capacity in bits), in place; the wrap-around flag is returned.
class RingConvolutionTransform : public ConvolutionTransform {
public:
    virtual uint32_t sqr_ring(uint32_t* p, uint64_t L, void* scratch) = 0;
    virtual uint32_t mul_ring(uint32_t* p, const uint32_t* q, uint64_t L, void* scratch) = 0;
    virtual uint32_t sqr_ring(uint64_t* p, uint64_t L, void* scratch);
    virtual uint32_t mul_ring(uint64_t* p, const uint64_t* q, uint64_t L, void* scratch);
};

// The out-of-core transform of one product length; operands are stored transforms in swap files,
// addressed by file and byte offset. A product runs forward on each operand, one point-wise pass and one
// inverse; the buffer is the caller's work area for one pass, the status line (may be null) shows the
// pass's labels. The two word sizes of an operation have the same arguments, so they carry the word size
// in their names; lengths and positions count words of that size.
class SwapTransform {
public:
    const TwiddleTables* tables = nullptr;
    uint64_t work_bytes = 0;     // working memory its passes need
    uint64_t operand_bytes = 0;  // one forward-transformed operand in a swap file

    virtual ~SwapTransform() = default;
    virtual void forward_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                              uint64_t L, void* buffer, uint64_t buffer_bytes, StatusLine* status) = 0;
    // Calls the 32-bit form with 2L.
    virtual void forward_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                              uint64_t L, void* buffer, uint64_t buffer_bytes, StatusLine* status);
    virtual void pointwise_sqr(SwapFile* out_file, uint64_t out_offset, SwapFile* in_file, uint64_t in_offset,
                               void* buffer, uint64_t buffer_bytes, StatusLine* status) = 0;
    // The result replaces the A transform.
    virtual void pointwise_mul(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset,
                               void* buffer, uint64_t buffer_bytes, StatusLine* status) = 0;
    // Product words [start, end) written from out_offset.
    virtual void inverse_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                              uint64_t start, uint64_t end, void* buffer, uint64_t buffer_bytes,
                              StatusLine* status) = 0;
    // Calls the 32-bit form with 2 start and 2 end.
    virtual void inverse_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                              uint64_t start, uint64_t end, void* buffer, uint64_t buffer_bytes,
                              StatusLine* status);
    // Equal parameters, so stored transforms made by either object combine. Callers check the class first.
    virtual bool same_params(const SwapTransform& other) const = 0;
};
