#include "vst_fixture.h"

namespace vst_test {

const TwiddleTables& all_tables() {
    struct Holder {
        Buffer buffer{VST_TableBuilder(~uint64_t(0)).total_bytes};
        TwiddleTables tables{};
        Holder() {
            VST_TableBuilder b(~uint64_t(0));
            tables.bits = ~uint64_t(0);
            tables.reserved = 0x100000;
            tables.vst_sets = reinterpret_cast<VST_PrimeSet*>(buffer.data());
            b.build(static_cast<char*>(buffer.data()));
        }
    };
    static Holder h;
    return h.tables;
}

std::vector<uint32_t> random_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<uint32_t> v(n);
    for (auto& w : v) w = static_cast<uint32_t>(rng());
    return v;
}

std::vector<uint32_t> schoolbook(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t c = 0;
        for (size_t j = 0; j < b.size(); j++) {
            c += uint64_t(a[i]) * b[j] + r[i + j];
            r[i + j] = uint32_t(c);
            c >>= 32;
        }
        for (size_t j = i + b.size(); c; j++) {
            c += r[j];
            r[j] = uint32_t(c);
            c >>= 32;
        }
    }
    return r;
}

vst_length_t row(int64_t k, int64_t odd, int64_t L) { return {k, odd, L, vst_row_bits(k, odd, L)}; }

}  // namespace vst_test
