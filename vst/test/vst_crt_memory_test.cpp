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

void count(std::size_t bytes) {
    if (counting.load(std::memory_order_relaxed)) counted.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define NB_COUNT_BY_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NB_COUNT_BY_HOOKS 1
#endif
#endif

#ifdef NB_COUNT_BY_HOOKS
// Under AddressSanitizer its allocator tells of every allocation (malloc and every form of new). Replacing
// operator new instead would pair the sanitizer's own forms (the nothrow new of std::stable_sort's buffer)
// with this program's delete, which the sanitizer reports as a mismatch.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void on_malloc(const volatile void*, std::size_t bytes) { count(bytes); }
void on_free(const volatile void*) {}
bool start_counting() { return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0; }
}  // namespace
#else
// Every allocation by new goes through here (the library's nothrow and array forms call this one).
void* operator new(std::size_t bytes) {
    count(bytes);
    if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// The replacements pair malloc with free, which the compiler cannot see through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
namespace {
bool start_counting() { return true; }
}  // namespace
#endif

TEST(VstCrtMemory, TheHalfLengthProductTakesNothingBeyondItsScratch) {
    static const bool can_count = start_counting();
    ASSERT_TRUE(can_count) << "no way to count allocations";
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
