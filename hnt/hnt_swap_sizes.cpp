/*
 * Divides a transform of 2^k elements into the levels done on blocks in memory and the passes over
 * the swap file, then derives the buffer and swap bytes from that split. set_depth needs params
 * and min_io_bytes to be set, and compute_sizes must follow it because the byte counts use its
 * results. setup searches for the deepest split within a memory budget, while max_memory takes the
 * worst case over table rows at a fixed depth.
 */
#include "hnt/hnt_swap_sizes.h"

#include <algorithm>

#include "hnt/hnt_element.h"
#include "runtime/exception.h"

void HNT_SwapTransformSizes::set_depth(uint64_t d, uint64_t threads) {
    const uint64_t k = params.k;
    // At least two levels stay outside memory, so there are four or more blocks; k must be at
    // least 2 or the difference wraps.
    depth = std::min(d, k - 2);
    // Strided runs of a half block stay at least min_io_bytes long, unless j reaches 4.
    uint64_t j = depth;
    while (((4 * params.element_words) << (depth - j)) / 2 < min_io_bytes && j > 4) --j;
    max_pass_levels = j;
    const uint64_t r = k - depth;
    uint64_t p;
    if (r > j) {
        // Passes round up and levels per pass round down: r = 13 with j = 8 gives 2 passes and p =
        // 6, one level left over.
        passes = (r + j - 1) / j;
        p = r / passes;
    } else {
        passes = 1;
        p = r;
    }
    pass_levels = p <= 1 ? 2 : p;
    thread_levels = hnt_thread_levels(threads);
    if (thread_levels > 0) {
        // pass_levels above depth wraps the difference, leaving depth/2 as the bound.
        thread_levels = std::min({thread_levels, depth - pass_levels, depth / 2});
    }
}

void HNT_SwapTransformSizes::compute_sizes() {
    const uint64_t n = params.n, t = thread_levels;
    element_bytes = 4 * params.element_words;
    pair_bytes = hnt_pair_bytes(n, t);
    product_scratch_bytes = hnt_product_scratch_bytes(n, t);
    pass_buffer_bytes = hnt_align(element_bytes << pass_levels);
    // Room for four blocks of 2^depth elements.
    block_bytes = hnt_align(element_bytes << (depth + 2));
    memory_bytes = product_scratch_bytes + pass_buffer_bytes + pair_bytes + block_bytes;
    const double x = double(element_bytes << params.k) * 1.0316849148941514;
    disk_bytes = hnt_align(uint64_t(x) + 3519488);
}

void HNT_SwapTransformSizes::init(uint64_t k, uint64_t m, uint64_t d, uint64_t min_io, uint64_t threads) {
    tables = nullptr;
    memory_bytes = disk_bytes = 0;
    params = hnt_params_of({k, m});
    min_io_bytes = min_io;
    depth = d;
    set_depth(d, threads);
    compute_sizes();
}

void HNT_SwapTransformSizes::setup(uint64_t length_bits, uint64_t memory_budget, uint64_t min_io, uint64_t threads,
                                   const TwiddleTables* tables_) {
    tables = tables_;
    memory_bytes = disk_bytes = 0;
    hnt_select_params(params, length_bits);
    min_io_bytes = min_io;
    uint64_t d = 5;
    for (;; ++d) {
        set_depth(d, threads);
        compute_sizes();
        // A depth that set_depth clamped ends the search too: with k = 10, d = 9 comes back as 8,
        // so d - 1 = 8 is kept. The sizes must then be computed again, as the fields still
        // describe the rejected try.
        if (memory_bytes > memory_budget || depth != d) break;
    }
    set_depth(d - 1, threads);
    compute_sizes();
}

void HNT_SwapTransformSizes::max_memory(uint64_t& out_disk, uint64_t& out_memory, uint64_t length_bits,
                                        uint64_t min_io, uint64_t threads) {
    uint64_t disk = 0, memory = 0;
    auto walk = [&](const hnt_shape_t* rows, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            HNT_SwapTransformSizes s;
            s.init(rows[i].k, rows[i].m, 4, min_io, threads);
            disk = std::max(disk, s.disk_bytes);
            memory = std::max(memory, s.memory_bytes);
            if (hnt_shape_capacity(rows[i]) >= length_bits) return true;
        }
        return false;
    };
    uint64_t count = 0;
    const hnt_shape_t* main = hnt_size_table_main(count);
    walk(main, count);
    const hnt_shape_t* ext = hnt_size_table_ext(count);
    if (!walk(ext, count)) {
        nm_exception e;
        e.code = nm_code::no_algorithm_for_length;
        e.message = size_code_message(e.code);
        e.raise_mode = RAISE_PRINT_THROW;
        e.raise();
    }
    // disk_bytes covers one stored transform, and a product of two operands stores two.
    out_disk = 2 * disk;
    out_memory = memory;
}
