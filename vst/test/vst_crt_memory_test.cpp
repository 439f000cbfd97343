// The half-length product works in the scratch its memory estimate counts (the estimate sizes RAM mode's
// working memory, and swap mode's -M caps it): it takes nothing from the allocator in proportion to the
// product. Its combination's work once came from the allocator, half the product's size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/vst_fixture.h"

using namespace vst_test;

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> counted{0};

}  // namespace

// Every allocation of this test program goes through here; only those made while counting are summed.
void* operator new(std::size_t bytes) {
    if (counting.load(std::memory_order_relaxed)) counted.fetch_add(bytes, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// The replacements pair malloc with free, which the compiler cannot see through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST(VstCrtMemory, TheHalfLengthProductTakesNothingBeyondItsScratch) {
    std::mt19937_64 rng(8);
    VST_Transform t(row(7, 3, 11), 1, &tables_for(7, 3));
    const uint64_t m = t.capacity_bits / 32;
    Buffer scratch(t.operand_bytes * 5 / 2 + t.scratch_bytes + 64);
    const auto a = random_words(rng, m - 5), b = random_words(rng, m + 5);
    std::vector<uint32_t> out(a.size() + b.size());
    counted = 0;
    counting = true;
    t.CRT_mulp(out.data(), 0, out.size(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    counting = false;
    EXPECT_LT(counted.load(), 4 * m / 8) << "bytes taken from the allocator; the product has " << 8 * m;
    EXPECT_EQ(out, fft_product(a, b));
}
