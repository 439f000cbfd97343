/*
 * Draws 64-bit values by xoring clocks, process id and a call count with the system's random
 * device, then scrambling the mix.
 */
#include "runtime/random.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <random>

namespace {

uint64_t splitmix64(uint64_t state) {
    uint64_t z = state + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

uint64_t draw_random_u64() {
    static std::atomic<uint64_t> draws{0};
    uint64_t state = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^
                     (uint64_t(getpid()) << 32) ^ (draws++ << 48);
    try {
        std::random_device device;
        state ^= (uint64_t(device()) << 32) ^ device();
    } catch (const std::exception&) {
    }
    // Reached on the failure path too; the scramble is one-to-one, so different states give
    // different results.
    return splitmix64(state);
}
