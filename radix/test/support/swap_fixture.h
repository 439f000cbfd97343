#pragma once
// Swap-mode conversion tests: the twiddle tables of the in-memory and out-of-core products, a RAM swap
// space, numbers stored in it, the digits of a fraction by schoolbook multiplication, and output stage
// runs into folders of their own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "radix/cbr_plan_swap.h"
#include "radix/output_stage.h"
#include "runtime/hash.h"
#include "runtime/test_support/aligned_buffer.h"
#include "storage/swap_float.h"
#include "storage/test/support/ram_swap.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace swap_radix_test {

namespace fs = std::filesystem;

constexpr uint64_t kR = 10000000000000000000ull;

// The computation's tables for products up to `bits`, every engine registered.
class Tables {
public:
    explicit Tables(uint64_t bits) : buffer_(twiddle_tables_bytes(bits)) {
        static const bool registered = [] {
            register_fft_engines();
            register_hnt_engines();
            register_vst_engines();
            return true;
        }();
        (void)registered;
        build_twiddle_tables(tables_, buffer_.bytes(), bits);
    }
    const TwiddleTables* get() const { return &tables_; }

private:
    nb::test::AlignedBuffer buffer_;
    TwiddleTables tables_{};
};

// Fraction words (least significant first) of a value in [0, 1): x = sum w[i] 2^(64 (i - size)).
inline SwapFloat store_fraction(SwapDescriptor& d, const std::vector<uint64_t>& w, uint64_t int_word = 0) {
    std::vector<uint64_t> all(w);
    if (int_word != 0) all.push_back(int_word);
    return SwapFloat::create_from_words(&d, L"nbr_x.sf", all.data(), all.size(), -int64_t(w.size()), 1,
                                        all.size() + 1);
}

inline std::vector<uint64_t> random_words(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> w(n);
    for (auto& v : w) v = rng();
    return w;
}

// The first n radix-10^19 digits of the fraction w (consumed copy): n multiplications by 10^19. Returned as
// a conversion writes them: least significant first, the first digit last.
inline std::vector<uint64_t> schoolbook_radix(std::vector<uint64_t> w, uint64_t n) {
    std::vector<uint64_t> out(n);
    for (uint64_t j = 0; j < n; j++) {
        unsigned __int128 carry = 0;
        for (auto& v : w) {
            carry += (unsigned __int128)v * kR;
            v = uint64_t(carry);
            carry >>= 64;
        }
        out[n - 1 - j] = uint64_t(carry);
    }
    return out;
}

inline std::vector<uint64_t> read_words(SwapFile* f, uint64_t offset, uint64_t n) {
    std::vector<uint64_t> w(n);
    if (n) f->read(offset, 8 * n, w.data());
    return w;
}

inline const Tables& tables() {
    static Tables t(1 << 23);
    return t;
}

// The least working memory the stage accepts for m radix words: the conversion's and the verification's.
inline uint64_t least_memory(uint64_t m, uint64_t min_io, uint64_t threads) {
    uint64_t convert = 0, swap = 0;
    CBR_convert_bytes_S(kR, m, 0, min_io, threads, &convert, &swap);
    uint64_t memory = convert;
    for (;;) {
        uint64_t index = 0, verify = 0, operand = 0;
        CBR_verify_sizes_S(kR, m, memory, min_io, threads, &index, &verify, &operand);
        if (verify <= memory) return memory;
        memory = verify;
    }
}

// Every file under a folder: relative path -> bytes.
inline std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> m;
    if (!fs::exists(dir)) return m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        m[fs::relative(e.path(), dir).string()] = ss.str();
    }
    return m;
}

// "I." and the first `count` digits of the fraction words w, from schoolbook radix words.
inline std::string decimal_text(const std::vector<uint64_t>& w, uint64_t int_word, uint64_t count) {
    const std::vector<uint64_t> words = schoolbook_radix(w, count / 19 + 1);
    std::string s;
    char buf[24];
    for (uint64_t i = words.size(); i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%019llu", static_cast<unsigned long long>(words[i]));
        s += buf;
    }
    return std::to_string(int_word) + "." + s.substr(0, count);
}

// The same in hexadecimal, straight from the words.
inline std::string hex_text(const std::vector<uint64_t>& w, uint64_t int_word, uint64_t count) {
    std::string s;
    char buf[24];
    for (uint64_t i = w.size(); i-- > 0 && s.size() < count;) {
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(w[i]));
        s += buf;
    }
    s.resize(count, '0');
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(int_word));
    return std::string(buf) + "." + s;
}

// floor(x 10^dec) mod 2^61-1 from the decimal text "I.ddd".
inline uint64_t decimal_hash(const std::string& text) {
    uint64_t h = 0;
    for (char c : text)
        if (c != '.') h = m61_add(m61_mul(h, 10), uint64_t(c - '0'));
    return h;
}

// One output stage run into its own folder (removed afterwards).
struct Stage {
    fs::path dir;
    DigitResults digits;
    OutputSession s{digits};
    Stage(const fs::path& folder, SwapDescriptor* d, uint64_t dec, uint64_t hex, uint64_t memory) : dir(folder) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        s.tables = tables().get();
        s.dec = dec;
        s.hex = hex;
        s.threads = 2;
        s.output_folder = dir.wstring();
        s.constant_name = "X";
        s.algorithm_name = "Test";
        s.swap = d;
        s.memory_bytes = memory;
    }
    ~Stage() { fs::remove_all(dir); }
    std::string text(const char* kind) const { return files_of(dir)[std::string("X - ") + kind + " - Test.txt"]; }
};

inline fs::path temp_dir(const std::string& name) {
    return fs::temp_directory_path() / ("nb_swapout_" + std::to_string(::getpid()) + "_" + name);
}

}  // namespace swap_radix_test
