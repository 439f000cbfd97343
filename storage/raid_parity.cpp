/*
 * Computes, checks and restores the parity of a RAID 3 group over runs of consecutive slots. The
 * group methods collect one word pointer per path and hand them to two kernels, one that writes
 * the NOT of the XOR and one that only tests it. A run is processed as one block of words, so a
 * path's slots must lie back to back in memory.
 */
#include "storage/raid_parity.h"

#include <algorithm>
#include <vector>

#include "storage/raid_descriptor.h"

void parity_xor_not(uint64_t* out, const uint64_t* const* src, std::size_t n, std::size_t words) {
    for (std::size_t u = 0; u < words; u += 8) {
        uint64_t a[8];
        for (int k = 0; k < 8; k++) a[k] = src[0][u + k];
        for (std::size_t s = 1; s < n; s++)
            for (int k = 0; k < 8; k++) a[k] ^= src[s][u + k];
        for (int k = 0; k < 8; k++) out[u + k] = ~a[k];
    }
}

bool parity_all_ones(const uint64_t* const* src, std::size_t n, std::size_t words) {
    // Gathered over the whole range without an early exit, so a single bad bit anywhere leaves it
    // nonzero.
    uint64_t missing = 0;  // bits where some word position's XOR is 0
    for (std::size_t u = 0; u < words; u += 8) {
        uint64_t a[8];
        for (int k = 0; k < 8; k++) a[k] = src[0][u + k];
        for (std::size_t s = 1; s < n; s++)
            for (int k = 0; k < 8; k++) a[k] ^= src[s][u + k];
        for (int k = 0; k < 8; k++) missing |= ~a[k];
    }
    return missing == 0;
}

namespace {

constexpr int32_t kParityMismatch = 0x20000009;

// The slots [first, ...) of the given paths, as word pointers.
std::vector<const uint64_t*> slot_words(const RaidGroup& g, uint64_t first, std::size_t skip) {
    std::vector<const uint64_t*> src;
    for (std::size_t j = 0; j < g.paths.size(); j++)
        if (j != skip) src.push_back(reinterpret_cast<const uint64_t*>(g.paths[j].slot(first, g.block)));
    return src;
}

}  // namespace

void RaidGroup::generate_parity(uint64_t first, uint64_t count) const {
    if (type != kRaid3 || paths.size() < 2 || count == 0) return;
    const std::size_t parity = paths.size() - 1;
    // The parity path is the output, so it is left out of the sources.
    const auto src = slot_words(*this, first, parity);
    parity_xor_not(reinterpret_cast<uint64_t*>(paths[parity].slot(first, block)), src.data(), src.size(),
                   count * block / 8);
}

// NOT-XOR is symmetric: the kernel that makes parity also restores any one path from the others.
// With data 1100 and 1010 the parity is 1001, and ~(1001 ^ 1010) gives 1100 back.
void RaidGroup::rebuild_path(uint64_t first, uint64_t count, uint64_t path) const {
    if (paths.size() < 2 || count == 0) return;
    const auto src = slot_words(*this, first, path);
    parity_xor_not(reinterpret_cast<uint64_t*>(paths[path].slot(first, block)), src.data(), src.size(),
                   count * block / 8);
}

int32_t RaidGroup::check_parity(uint64_t first, uint64_t count) const {
    if (count == 0) return 0;
    const std::size_t n = paths.size();
    // Skipping index n skips no path, so parity is included. Stripes are examined singly only when
    // this pass fails.
    if (parity_all_ones(slot_words(*this, first, n).data(), n, count * block / 8)) return 0;
    // A stripe never written holds the zeros of the reservation on every path, not parity: it is no
    // mismatch, it reads as zeros.
    for (uint64_t s = first; s < first + count; s++) {
        const auto src = slot_words(*this, s, n);
        if (parity_all_ones(src.data(), n, block / 8)) continue;
        for (std::size_t j = 0; j < n; j++)
            if (!std::all_of(src[j], src[j] + block / 8, [](uint64_t w) { return w == 0; })) return kParityMismatch;
    }
    return 0;
}
