#include "constants/memory_estimates.h"

#include <algorithm>

#include "bignum/convolution.h"
#include "constants/constant_classes.h"
#include "constants/driver_context.h"
#include "constants/series_classes.h"
#include "constants/series_plan.h"
#include "radix/cbr_plan.h"

namespace {

constexpr uint64_t kRadix19 = 10000000000000000000ull;

uint64_t conv(uint64_t length, uint64_t threads) { return conv_memory_c64i(length, threads, false); }
uint64_t convW(uint64_t length, uint64_t threads) { return conv_memory_c64i(length, threads, true); }

uint64_t series_bytes(const SeriesMemory& m) { return m.scratch_bytes + 16 * m.sum_words + 32 * m.recursion_words; }

}  // namespace

const char* estimate_output_memory_B(uint64_t w, uint64_t dec, uint64_t threads, uint64_t& bytes) {
    const uint64_t m = dec / 19 + 3;
    const uint64_t convert = CBR_convert_bytes_B(kRadix19, m, threads);
    const uint64_t verify = CBR_verify_bytes_B(kRadix19, m, threads);
    if (convert == UINT64_MAX || verify == UINT64_MAX) return "Internal Error: Maximum Size Exceeded";
    bytes = std::max({bytes, 8 * (w + m) + convert, 8 * w + verify});
    return nullptr;
}

uint64_t estimate_series_memory_B(const nb_BSS& series, uint64_t p, uint64_t threads) {
    const uint64_t q = p + 100;
    const SeriesPartitionPlan plan = plan_partitions(series, p, 1.0);
    const SeriesMemory m = series.memory_cost(plan, 0, threads);
    return std::max(series_bytes(m),
                    conv(q + 9, threads) + 16 * m.sum_words + 16 * m.recursion_words + 8 * division_temp_words(q));
}

uint64_t estimate_pi_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads) {
    const bool reduced = index >= 2;
    const uint64_t q = p + 100;
    const Series_Pi_Chudnovsky chudnovsky;
    const Series_Pi_Ramanujan ramanujan;
    const nb_BSS& series = index % 2 == 0 ? static_cast<const nb_BSS&>(chudnovsky) : ramanujan;
    const SeriesPartitionPlan plan = plan_partitions(series, p, reduced ? 0.5 : 1.0);
    const SeriesMemory m = series.memory_cost(plan, 0, threads);
    uint64_t bytes = series_bytes(m);
    bytes = std::max(bytes, conv(q + 9, threads) + 16 * m.sum_words + 16 * m.recursion_words +
                                8 * division_temp_words(q));
    bytes = std::max(bytes, conv(q + 8, threads) + 8 * (3 * q + 13));
    bytes = std::max(bytes, reduced ? convW(2 * q, threads) + 8 * (3 * q + 6) : conv(2 * q, threads) + 8 * (2 * q + 6));
    estimate_output_memory_B(q, dec, threads, bytes);
    return bytes;
}

bool nbr_Pi::get_memory_B(uint32_t index, uint64_t p, uint64_t dec, uint64_t threads, uint64_t* bytes) const {
    if (p == 0) return index_valid(index);
    if (index > 3) return true;
    const uint64_t need = estimate_pi_memory_B(index, p, dec, threads);
    if (bytes != nullptr) *bytes = need;
    return true;
}
