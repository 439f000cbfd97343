#include "hnt/hnt_sizes.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

struct KRows {
    uint64_t k;
    std::initializer_list<uint64_t> m;
};

// Rows by k, m ascending; each part is put in capacity order once.
const KRows kMain[] = {
    {4, {32, 64, 96, 128, 160, 320, 384, 512, 576, 640, 768, 832, 1024, 1088, 1152, 1216, 1344, 1536, 1728,
         1792, 1824, 2048, 2304, 2432, 2560, 2880, 3072, 3264, 3456, 3648, 4096, 4352, 4608, 4864, 5120, 5440,
         5760, 6144, 6912, 7168, 7680, 8192, 8704, 9216, 10240, 10880, 12288, 13056, 14336, 15360, 16384,
         17408, 20480, 21760, 23040, 24576, 26112, 28672, 30720, 32768, 34816, 38400, 40960, 43520, 46080,
         49152, 52224, 57344, 61440, 65536, 76800, 81920, 92160, 98304, 122880, 131072}},
    {5, {48, 320, 1824, 2432, 2880, 3456, 4608, 12288, 14336, 15360, 16384, 17408, 19200, 20480, 21760, 26112,
         32768, 38400, 46080, 49152, 61440, 65536}},
    {6, {1216, 1728, 2304, 6528, 7168, 7680, 8192, 8704, 9600, 10240, 10880, 13056, 14336, 15360, 16384, 19200,
         20480, 23040, 24576, 30720}},
    {7, {864, 1152, 3072, 3264, 3328, 3584, 3840, 4096, 4352, 4800, 5120, 5440, 6528, 9600, 10240, 11520, 12288,
         14336, 15360}},
    {8, {432, 576, 1536, 1664, 1792, 1920, 2048, 2176, 2240, 2400, 2560, 2720, 3264, 3328, 3584, 3840, 4096,
         4480, 4800, 5120, 5760, 6144, 6656, 7168, 7680, 8192}},
    {9, {216, 288, 768, 832, 896, 960, 1024, 1088, 1120, 1280, 1360, 1632, 1664, 1792, 1920, 2048, 2240, 2560,
         3072, 3584}},
    {10, {144, 384, 416, 480, 512, 544, 560, 640, 680, 768, 816, 832, 960, 1024, 1120, 1280, 1440, 1536, 1664,
          2048}},
    {11, {72, 192, 224, 256, 272, 320, 340, 384, 408, 448, 480, 512, 560, 600, 640, 720, 768, 832, 960, 1024}},
    {12, {36, 96, 112, 128, 136, 170, 204, 224, 256, 280, 320, 384, 416, 448, 512}},
    {13, {18, 48, 52, 56, 68, 70, 85, 102, 104, 112, 128, 140, 160, 168, 180, 192, 208, 224}},
    {14, {9, 24, 28, 32, 34, 40, 51, 52, 56, 64, 70, 80, 84, 90, 96, 104, 112, 128, 130}},
    {15, {12, 14, 16, 17, 20, 26, 28, 32, 35, 36, 40, 42, 45, 48, 52, 56, 64, 65, 70}},
    {16, {7, 8, 14, 16, 18, 20, 21, 24, 26, 28, 32, 35}},
    {17, {8, 9, 10, 12, 13, 14, 16}},
    {18, {4, 5, 6}},
};

const KRows kExt[] = {
    {8, {2, 4, 6, 8, 10}},
    {9, {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15}},
    {10, {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {11, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {12, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {13, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {18, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {19, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}},
    {20, {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}},
    {21, {1, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}},
    {22, {3, 5}},
};

template <size_t N>
std::vector<hnt_shape_t> ordered(const KRows (&parts)[N]) {
    std::vector<hnt_shape_t> v;
    for (const KRows& p : parts)
        for (uint64_t m : p.m) v.push_back({p.k, m});
    std::stable_sort(v.begin(), v.end(), [](const hnt_shape_t& a, const hnt_shape_t& b) {
        return hnt_shape_capacity(a) < hnt_shape_capacity(b);
    });
    return v;
}

const std::vector<hnt_shape_t>& main_rows() {
    static const std::vector<hnt_shape_t> v = ordered(kMain);
    return v;
}
const std::vector<hnt_shape_t>& ext_rows() {
    static const std::vector<hnt_shape_t> v = ordered(kExt);
    return v;
}

}  // namespace

uint64_t hnt_shape_words(const hnt_shape_t& s) { return (s.m << s.k) / 128; }

uint64_t hnt_shape_capacity(const hnt_shape_t& s) { return ((hnt_shape_words(s) / 2 - 1) * 32) << s.k; }

const hnt_shape_t* hnt_size_table_main(uint64_t& rows) {
    rows = main_rows().size();
    return main_rows().data();
}

const hnt_shape_t* hnt_size_table_ext(uint64_t& rows) {
    rows = ext_rows().size();
    return ext_rows().data();
}

uint64_t hnt_table_max_element_bits(uint64_t length_bits, bool use_ext) {
    const std::vector<hnt_shape_t>& rows = use_ext ? ext_rows() : main_rows();
    uint64_t best = 0;
    for (const hnt_shape_t& r : rows) {
        best = std::max(best, 32 * hnt_shape_words(r));
        if (hnt_shape_capacity(r) >= length_bits) break;
    }
    return best;
}

uint64_t hnt_max_element_bits(uint64_t length_bits) {
    return std::max(hnt_table_max_element_bits(length_bits, false), hnt_table_max_element_bits(length_bits, true));
}
