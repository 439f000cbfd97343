#pragma once
// The read-only tables of a computation, built once for its largest product and shared by every product
// and thread: the FFT twiddle set at the front of one 32-byte-aligned buffer and, for products of 655424
// bits or more, the VST table memory behind it. The dispatch reads how far they reach, each engine its own
// part; fft/fft_twiddles.h and vst/vst_tables.h build them.

#include <cstdint>

struct VST_PrimeSet;
struct TwiddleTables {
    uint64_t bits;           // largest product size in bits the tables were built for
    uint64_t reserved;       // 0x100000
    char* buffer;            // the FFT twiddle set (its fft_twiddle_header_t) begins here
    VST_PrimeSet* vst_sets;  // the 28 prime sets behind the FFT set; unset below 655424 bits
    uint64_t fft_bits = 0;   // products of up to this many bits find their FFT twiddles in the set
};

// One-thread products above the FFT's row in the length tables still run on the FFT up to this size:
// there it takes about half the VST's time on one thread (the VST's gain is in its threads). The
// twiddle set of a computation reaches this far, about 10 MiB more than the row alone needs.
inline constexpr uint64_t fft_one_thread_max_bits = uint64_t(1) << 22;
