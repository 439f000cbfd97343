/*
 * Sorts each build's raw {k, m} rows by capacity into a main and an extension list, once for the
 * whole process, and picks from them the shape for a product length. Selection bisects the running
 * build's main list, then its extension, and raises an error if neither holds the length. The
 * other parameters are derived from {k, m} by the small shape functions, so a row stores nothing
 * else.
 */
#include "hnt/hnt_sizes.h"

#include <algorithm>
#include <vector>

#include "hnt/hnt_rows.h"
#include "runtime/console.h"
#include "runtime/exception.h"

namespace {

std::vector<hnt_shape_t> ordered(HntRowSource src) {
    std::vector<hnt_shape_t> v;
    for (size_t i = 0; i < src.count; ++i)
        for (uint64_t m : src.rows[i].m) v.push_back({src.rows[i].k, m});
    // hnt_find_row bisects these lists, so they must ascend in capacity; rows of equal capacity
    // keep their source order.
    std::stable_sort(v.begin(), v.end(), [](const hnt_shape_t& a, const hnt_shape_t& b) {
        return hnt_shape_capacity(a) < hnt_shape_capacity(b);
    });
    return v;
}

struct Tables {
    std::vector<hnt_shape_t> main[nb::kBuildCount], ext[nb::kBuildCount];
    Tables() {
        for (int b = 0; b < nb::kBuildCount; ++b) {
            main[b] = ordered(hnt_main_rows(nb::BuildId(b)));
            ext[b] = ordered(hnt_ext_rows(nb::BuildId(b)));
        }
    }
};

// Built on the first call, with C++ guarding the static against concurrent first use. The lists do
// not change afterwards, so the row pointers handed out below stay valid until exit.
const Tables& tables() {
    static const Tables t;
    return t;
}

const std::vector<hnt_shape_t>& part(bool ext) {
    const int b = int(nb::this_build_id());
    return ext ? tables().ext[b] : tables().main[b];
}

[[noreturn]] void raise_too_long() {
    nm_exception e;
    e.code = nm_code::no_algorithm_for_length;
    e.message = size_code_message(e.code);
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    throw e;  // not reached: mode 3 throws
}

}  // namespace

uint64_t hnt_shape_words(const hnt_shape_t& s) { return (s.m << s.k) / 128; }

// {8, 4} gives n = 1024 / 128 = 8, so 3 operand words per element and 96 << 8 = 24576 bits. With n
// below 2 the unsigned subtraction would wrap.
uint64_t hnt_shape_capacity(const hnt_shape_t& s) { return ((hnt_shape_words(s) / 2 - 1) * 32) << s.k; }

HNTParams hnt_params_of(const hnt_shape_t& s) {
    const uint64_t n = hnt_shape_words(s);
    return {s.k, s.m, n, n + 1, n / 2 - 1, hnt_shape_capacity(s)};
}

const hnt_shape_t* hnt_size_table_main(nb::BuildId build, uint64_t& rows) {
    const auto& v = tables().main[int(build)];
    rows = v.size();
    return v.data();
}
const hnt_shape_t* hnt_size_table_ext(nb::BuildId build, uint64_t& rows) {
    const auto& v = tables().ext[int(build)];
    rows = v.size();
    return v.data();
}
const hnt_shape_t* hnt_size_table_main(uint64_t& rows) { return hnt_size_table_main(nb::this_build_id(), rows); }
const hnt_shape_t* hnt_size_table_ext(uint64_t& rows) { return hnt_size_table_ext(nb::this_build_id(), rows); }

bool hnt_find_row(HNTParams& out, uint64_t length_bits, const hnt_shape_t* rows, uint64_t count) {
    if (count == 0) return false;
    // Lower bound by bisection; row 0 is tested by itself at the end.
    uint64_t lo = 0, hi = count;
    // Throughout, row lo is too short (or is the untested row 0), and hi is either count or a row
    // that holds the length.
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        if (hnt_shape_capacity(rows[mid]) < length_bits) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (hi == 1 && hnt_shape_capacity(rows[0]) >= length_bits) hi = 0;
    if (hi == count) return false;
    out.k = rows[hi].k;
    out.m = rows[hi].m;
    return true;
}

void hnt_select_params(HNTParams& params, uint64_t length_bits) {
    HNTParams p{};
    const auto& main = part(false);
    const auto& ext = part(true);
    if (!hnt_find_row(p, length_bits, main.data(), main.size()) && !hnt_find_row(p, length_bits, ext.data(), ext.size()))
        raise_too_long();
    params = hnt_params_of({p.k, p.m});
}

uint64_t hnt_table_max_element_bits(uint64_t length_bits, bool use_ext) {
    uint64_t best = 0;
    // Capacity rises along the rows but element size need not: {8, 6} has n = 12 and 40960 bits,
    // {10, 1} has n = 8 and 98304 bits. So the maximum runs over the rows passed instead of being
    // read from the last one.
    for (const hnt_shape_t& r : part(use_ext)) {
        best = std::max(best, 32 * hnt_shape_words(r));
        if (hnt_shape_capacity(r) >= length_bits) break;
    }
    return best;
}

uint64_t hnt_max_element_bits(uint64_t length_bits) {
    return std::max(hnt_table_max_element_bits(length_bits, false), hnt_table_max_element_bits(length_bits, true));
}

uint64_t hnt_align(uint64_t bytes) {
    const uint64_t a = nb::this_build().alignment;
    return (bytes + a - 1) / a * a;
}

// Five threads give 3 levels, since 4 < 5 <= 8.
uint64_t hnt_thread_levels(uint64_t threads) {
    uint64_t l = 0;
    while (threads > 1 && (uint64_t(1) << l) < threads) ++l;
    return l;
}

uint64_t hnt_pair_bytes(uint64_t n, uint64_t levels) { return hnt_align(4 * ((2 * n + 2) << levels)); }

void hnt_print_module_info() {
    const char* tag = "v2_AVX2";
    char color = 'P';
    switch (nb::this_build_id()) {
        case nb::BuildId::SSE3: tag = "v1_SSE3", color = 'Y'; break;
        case nb::BuildId::SSE41: tag = "v1_SSE41", color = 'T'; break;
        case nb::BuildId::AVX: tag = "v2_AVX", color = 'R'; break;
        case nb::BuildId::XOP: tag = "v1_FMA4", color = 'P'; break;
        case nb::BuildId::AVX2: break;
    }
    Console::println_label_value("HNT", tag, color);
}
