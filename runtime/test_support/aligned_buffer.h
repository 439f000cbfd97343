#pragma once
// Heap buffers on a 64-byte boundary for tests and benchmarks: twiddle tables, transform slots and product
// scratch want the alignment the program's heap gives them (the AVX2 build's transforms read their work
// areas with aligned 32-byte loads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace nb::test {

struct AlignedBuffer {
    void* p;
    explicit AlignedBuffer(uint64_t bytes) : p(std::aligned_alloc(64, (bytes + 63) / 64 * 64 + 64)) {}
    ~AlignedBuffer() { std::free(p); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* bytes() const { return static_cast<char*>(p); }
};

// A vector whose data is on a 64-byte boundary, for scratch that a test sizes and indexes like any vector.
template <class T>
struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <class U>
    Aligned64(const Aligned64<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U>
    bool operator==(const Aligned64<U>&) const { return true; }
};
template <class T>
using AlignedVector = std::vector<T, Aligned64<T>>;

}  // namespace nb::test
