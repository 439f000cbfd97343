#pragma once
// A heap buffer on a 64-byte boundary for tests and benchmarks: twiddle tables, transform slots and
// product scratch want the alignment the program's heap gives them.
#include <cstdint>
#include <cstdlib>

namespace nb::test {

struct AlignedBuffer {
    void* p;
    explicit AlignedBuffer(uint64_t bytes) : p(std::aligned_alloc(64, (bytes + 63) / 64 * 64 + 64)) {}
    ~AlignedBuffer() { std::free(p); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* bytes() const { return static_cast<char*>(p); }
};

}  // namespace nb::test
