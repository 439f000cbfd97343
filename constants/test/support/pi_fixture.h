#pragma once
// Known digits of Pi (data/pi_digits.txt, computed outside this program) and a twiddle set for the
// products of a test computation.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"

namespace pi_fixture {

// Position (1-based, after the point) -> the digits from there on.
inline const std::map<uint64_t, std::string>& known_digits() {
    static const std::map<uint64_t, std::string> digits = [] {
        std::map<uint64_t, std::string> m;
        std::string path = __FILE__;
        path = path.substr(0, path.rfind('/')) + "/../data/pi_digits.txt";
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const size_t colon = line.find(':');
            m[std::stoull(line.substr(0, colon))] = line.substr(colon + 1);
        }
        return m;
    }();
    return digits;
}

struct Tables {
    TwiddleTables tables{};
    char* buffer = nullptr;
    explicit Tables(uint64_t bits) {
        register_fft_engines();
        FFT_TwiddleBuilder b(bits);
        buffer = static_cast<char*>(std::aligned_alloc(32, (b.total_bytes + 63) & ~uint64_t(63)));
        tables = TwiddleTables{bits, 0x100000, buffer, nullptr};
        b.build(buffer);
    }
    ~Tables() { std::free(buffer); }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
};

}  // namespace pi_fixture
