// Swap-mode estimates: the least working memory and the disk a swap-mode computation needs, each step
// measured with the swap sizing its driver's operations use.
#include <algorithm>

#include "bignum/convolution.h"
#include "constants/constant_classes.h"
#include "constants/memory_estimates.h"

void estimate_output_memory_S(uint64_t e, uint64_t w, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t&,
                              uint64_t& disk) {
    disk = std::max(disk, MemoryNeed::sum(e, MemoryNeed::words(w)));
}

// The inverse square root at p + 100 words, then the output.
bool nbr_Sqrt::get_memory_S(uint32_t index, uint64_t p, uint64_t dec, uint64_t ML, uint64_t minIO, uint64_t threads,
                            uint64_t* memory, uint64_t* disk) const {
    if (p == 0) return index_valid(index);
    const uint64_t q = p + 100;
    uint64_t m = ML, d = 0;
    get_memory_invsqrt_S(0, q, minIO, threads, m, d);
    estimate_output_memory_S(0, q, dec, ML, minIO, threads, m, d);
    if (memory != nullptr) *memory = m;
    if (disk != nullptr) *disk = d;
    return true;
}
