#pragma once
// Known digits of Pi (data/pi_digits.txt, computed outside this program) and a twiddle set for the
// products of a test computation.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "series/test/support/fft_tables.h"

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

// The FFT twiddle set of a test computation.
using fft_fixture::Tables;

}  // namespace pi_fixture
