#include "swapmode/result_output.h"

#include "bignum/bigfloat.h"
#include "runtime/heap.h"
#include "session/compute_session.h"
#include "storage/swap_float.h"

void write_swap_result(ComputeSession& session, const SwapFloat& result) {
    BigFloat x;
    const uint64_t words = result.L + 2;
    auto* buffer = static_cast<uint64_t*>(heap_alloc(nullptr, 8 * words, 32));
    x.bind(buffer, words);
    // The working heap is the swap work buffer; the in-memory stage takes its blocks from the system.
    AllocationHeap* heap = session.heap;
    try {
        // A failed read of the result ends the run too: the buffer goes with it.
        result.read_range(x.T, result.exp, result.L);
        x.L = result.L;
        x.exp = result.exp;
        x.sign = result.sign;
        session.heap = nullptr;
        session.write_hex_digits_B(x);
        session.convert_and_write_dec_B(x);
    } catch (...) {
        session.heap = heap;
        heap_free(buffer);
        throw;
    }
    session.heap = heap;
    heap_free(buffer);
}
