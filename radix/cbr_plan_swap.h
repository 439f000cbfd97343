#pragma once
// The plan of a swap-mode radix conversion and the sizes of the swap-mode conversion and verification.
//
// The levels split in two. The lower mem_levels run in memory, one subtree at a time, exactly as the
// in-memory conversion runs them (`mem` is their plan); the levels above run their middle products with
// out-of-core transforms, each level's transformed power in its own swap file. As many levels as the
// memory cap allows stay in memory, at least four.
//
// Working memory of a conversion (cbr_swap_fixed_bytes() + the working area):
//
//   plan (with one swap-transform holder per level) | one transform-object slot per level | working area
//
// At the in-memory levels the working area holds: the in-memory power table | the input buffer | the
// operand area M | the work area S | the subtree's output words. A swap-level product uses all of it.

#include <cstdint>
#include <memory>

#include "bignum/convolution.h"
#include "radix/cbr_plan.h"

class SwapFile;

// An out-of-core transform built in its holder; destroyed with it.
struct CbrSwapTransform {
    SwapTransformHolder holder;

    CbrSwapTransform() = default;
    CbrSwapTransform(const CbrSwapTransform&) = delete;
    CbrSwapTransform& operator=(const CbrSwapTransform&) = delete;
    ~CbrSwapTransform() { reset(); }
    void reset();
    SwapTransform* operator->() const { return holder.transform; }
    SwapTransform* get() const { return holder.transform; }
};

struct CBRv2_swap_ap_t {
    // The in-memory levels' plan; the swap levels' pow_len, zero_words and prod_len continue its arrays.
    CBRv2_ap_t mem;
    int32_t mem_levels = 0;
    int32_t total_levels = 0;
    uint64_t mem_table_bytes = 0;       // the in-memory levels' power table
    uint64_t scratch_file_bytes = 0;    // the input scratch file
    uint64_t tables_bytes = 0;          // mem_table_bytes plus every swap level's transformed power
    uint64_t max_level_file_bytes = 0;  // the largest swap level's transformed power
    uint64_t swap_bytes = 0;            // swap space the conversion needs
    uint64_t memory_bytes = 0;          // working area the conversion needs (without the fixed part)
    uint64_t min_io = 0;
    // Declared in this order so that destruction releases the level files from the top level down, then
    // the table file.
    std::unique_ptr<SwapFile> table_file;      // "nbr_CBR_table_M.sf"
    std::unique_ptr<SwapFile> level_files[64];  // "nbr_CBR_table_XX.sf"
    CbrSwapTransform transforms[64];            // the swap levels' transforms

    CBRv2_swap_ap_t();
    ~CBRv2_swap_ap_t();
    CBRv2_swap_ap_t(const CBRv2_swap_ap_t&) = delete;
    CBRv2_swap_ap_t& operator=(const CBRv2_swap_ap_t&) = delete;

    void release_files();
};

// The part of a conversion's working memory before its working area: the plan, aligned to 64 bytes
// wherever the memory starts, and the in-memory transform-object slots.
uint64_t cbr_swap_fixed_bytes();
// What an in-memory subtree of n output words needs in the working area under the plan `mem`: table, input
// buffer, M and S each followed by the fork slack, n words.
uint64_t cbr_subtree_bytes(const CBRv2_ap_t& mem, uint64_t n);
// The forked halves round their shares of M and S up to the alignment unit: at most one unit per fork level
// beyond M (and S).
uint64_t cbr_fork_slack(const CBRv2_ap_t& mem);

// Fills the plan for n radix words with a working area of `cap` bytes; the swap transforms are built in
// the plan's holders. Raises nm_exception code -3 when the plan cannot be made (radix < 2).
void CBR_plan_init_S(CBRv2_swap_ap_t* plan, const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t cap,
                     uint64_t min_io, uint64_t threads);
// Working memory (fixed part included) and swap bytes of a conversion given `memory` bytes; 0.
int CBR_convert_bytes_S(uint64_t radix, uint64_t n, uint64_t memory, uint64_t min_io, uint64_t threads,
                        uint64_t* memory_bytes, uint64_t* swap_bytes);
// The verification product's transform for n radix words, built in `transform`; the words of x the
// verification reads, the transform's memory need and the swap bytes of one transformed operand. 0.
int CBR_verify_sizes_S(const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t memory, uint64_t min_io,
                       uint64_t threads, CbrSwapTransform& transform, uint64_t* index, uint64_t* memory_need,
                       uint64_t* operand_swap_bytes);
// The same sizes for an estimate, without a transform to keep.
int CBR_verify_sizes_S(uint64_t radix, uint64_t n, uint64_t memory, uint64_t min_io, uint64_t threads, uint64_t* index,
                       uint64_t* memory_need, uint64_t* operand_swap_bytes);
