// Generic products of a transform object: forward the operands into the caller's scratch, then one
// inverse. Scratch layout: [operand A transform][operand B transform][work area of the inverse].
#include "bignum/convolution_transform.h"

namespace {
char* at(void* p, uint64_t bytes) { return static_cast<char*>(p) + bytes; }
}  // namespace

// The whole square is the window [0, 2 * L) of the product. The call is virtual, so a class that
// overrides only sqr_window changes this form as well.
void ConvolutionTransform::sqr(uint32_t* out, const uint32_t* in, uint64_t L, void* scratch) {
    sqr_window(out, 0, 2 * L, in, L, scratch);
}
void ConvolutionTransform::mul(uint32_t* out, const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb,
                               void* scratch) {
    mul_window(out, 0, La + Lb, A, La, B, Lb, scratch);
}
void ConvolutionTransform::sqr(uint64_t* out, const uint64_t* in, uint64_t L, void* scratch) {
    sqr_window(out, 0, 2 * L, in, L, scratch);
}
void ConvolutionTransform::mul(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb,
                               void* scratch) {
    mul_window(out, 0, La + Lb, A, La, B, Lb, scratch);
}

void ConvolutionTransform::sqr_window(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* in,
                                      uint64_t L, void* scratch) {
    // The work area begins right after the single transform. The forward pass borrows it first and
    // the inverse then reuses it, so it carries nothing from one call to the other.
    forward(scratch, in, L, at(scratch, operand_bytes));
    inverse_fsqr(scratch, out, start, end, at(scratch, operand_bytes));
}
void ConvolutionTransform::mul_window(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A,
                                      uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch) {
    // With operand_bytes = 4096, A's transform lies at 0, B's at 4096 and the work area starts at
    // 8192. Each forward pass works behind both slots, so the second cannot disturb the transform
    // stored by the first.
    forward(at(scratch, operand_bytes), B, Lb, at(scratch, 2 * operand_bytes));
    forward(scratch, A, La, at(scratch, 2 * operand_bytes));
    inverse_fmul(scratch, at(scratch, operand_bytes), out, start, end, at(scratch, 2 * operand_bytes));
}
void ConvolutionTransform::sqr_window(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* in,
                                      uint64_t L, void* scratch) {
    forward(scratch, in, L, at(scratch, operand_bytes));
    inverse_fsqr(scratch, out, start, end, at(scratch, operand_bytes));
}
void ConvolutionTransform::mul_window(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A,
                                      uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch) {
    // Lengths and positions are still in 64-bit words here; the 64-bit forward and inverse_fmul of
    // this class do the doubling.
    forward(at(scratch, operand_bytes), B, Lb, at(scratch, 2 * operand_bytes));
    forward(scratch, A, La, at(scratch, 2 * operand_bytes));
    inverse_fmul(scratch, at(scratch, operand_bytes), out, start, end, at(scratch, 2 * operand_bytes));
}

// 64-bit words are pairs of little-endian 32-bit words.
void ConvolutionTransform::forward(void* T, const uint64_t* in, uint64_t L, void* scratch) {
    forward(T, reinterpret_cast<const uint32_t*>(in), 2 * L, scratch);
}
void ConvolutionTransform::inverse_fsqr(void* T, uint64_t* out, uint64_t start, uint64_t end, void* scratch) {
    // Doubling both ends keeps the same bits: 64-bit words [3, 5) are 32-bit words [6, 10). The
    // cast pointer selects the 32-bit overload, so this does not call itself.
    inverse_fsqr(T, reinterpret_cast<uint32_t*>(out), 2 * start, 2 * end, scratch);
}
void ConvolutionTransform::inverse_fmul(void* T1, void* T2, uint64_t* out, uint64_t start, uint64_t end,
                                        void* scratch) {
    inverse_fmul(T1, T2, reinterpret_cast<uint32_t*>(out), 2 * start, 2 * end, scratch);
}

// The modulus is fixed by the capacity in bits, so viewing p as 2 * L shorter words changes
// neither the ring nor the returned flag.
uint32_t RingConvolutionTransform::sqr_ring(uint64_t* p, uint64_t L, void* scratch) {
    return sqr_ring(reinterpret_cast<uint32_t*>(p), 2 * L, scratch);
}
uint32_t RingConvolutionTransform::mul_ring(uint64_t* p, const uint64_t* q, uint64_t L, void* scratch) {
    return mul_ring(reinterpret_cast<uint32_t*>(p), reinterpret_cast<const uint32_t*>(q), 2 * L, scratch);
}

void SwapTransform::forward_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                 uint64_t L, void* buffer, uint64_t buffer_bytes, StatusLine* status) {
    // Only L counts words and is doubled; T_offset and in_offset are byte offsets and pass through
    // as they are.
    forward_c32i(T_file, T_offset, in_file, in_offset, 2 * L, buffer, buffer_bytes, status);
}
void SwapTransform::inverse_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                                 uint64_t start, uint64_t end, void* buffer, uint64_t buffer_bytes,
                                 StatusLine* status) {
    // Here start and end are the word positions to double, while both offsets stay in bytes.
    inverse_c32i(T_file, T_offset, out_file, out_offset, 2 * start, 2 * end, buffer, buffer_bytes, status);
}
