/*
 * Settles the carries of a product that is computed chunk by chunk and stored in a swap file.
 * vst_make_swap_writer fixes the sizes; bind_carries and bind_output must then supply the slots
 * and the chunk buffer before merge_groups folds a chunk still in memory. After the last chunk,
 * merge_groups_swap or one of the two finishes applies the row carries left in the slots on disk,
 * through vst_add_carry_swap.
 */
#include "vst/vst_swap_writer.h"

#include <cstring>
#include <new>
#include <string>

#include "runtime/console.h"
#include "storage/stream_kernels.h"
#include "storage/swap_space.h"

namespace {

// Carry word m lies at bit 48m: 32-bit word word_of[m], shifted left by shift_of[m].
constexpr uint64_t kWordOf[5] = {0, 1, 3, 4, 6};
constexpr unsigned kShiftOf[5] = {0, 16, 0, 16, 0};

}  // namespace

VST_PointWriter* VST_SwapPointWriter::bind_output(uint32_t* words, uint64_t blocks) {
    point.slots.out = words;
    point.slots.window_start = 0;
    point.slots.window_end = blocks * point.slots.words_per_block;
    return &point;
}

void VST_SwapPointWriter::bind_carries(uint64_t levels, int64_t* carries) {
    point.slots.block_levels = levels;
    point.slots.carries = carries;
    std::memset(carries, 0, point.carry_words * 8 << point.slots.slot_shift);
}

void VST_SwapPointWriter::merge_groups(uint64_t a) {
    if (a == 0) return;
    const VST_CarrySlots& s = point.slots;
    const uint64_t W = point.carry_words, c = uint64_t(1) << a;
    const uint64_t slot_words = s.words_per_block << (s.block_levels - s.slot_shift);
    auto slot = [&](uint64_t i) { return s.carries + W * i; };
    for (uint64_t g = 0; g < (uint64_t(1) << s.slot_shift); g += c) {
        const uint64_t w0 = g * slot_words;
        int32_t e = 0;
        for (uint64_t j = 1; j < c; j++) {
            // Slot j - 1 holds what left the top of its own words, so it is added where slot j's
            // words begin; e takes the overflow on into the next range. With a = 2, slots 0, 1 and
            // 2 go into ranges 1, 2 and 3.
            e = vst_add_carry(s, W, w0 + j * slot_words, w0 + (j + 1) * slot_words, slot(g + j - 1), e);
            std::memset(slot(g + j - 1), 0, W * 8);
        }
        // The loop has already added and cleared the first slot, so it can be overwritten. e left
        // the row at the same position as the last slot's carry and therefore joins its word 0.
        std::memcpy(slot(g), slot(g + c - 1), W * 8);
        std::memset(slot(g + c - 1), 0, W * 8);
        slot(g)[0] += e;
    }
}

// Relies on merge_groups having left each row's carry in the first of its 2^(slot_shift - g)
// slots: with slot_shift = 5 and g = 2, groups 0, 1 and 2 are read from slots 0, 8 and 16.
int32_t VST_SwapPointWriter::merge_groups_swap(SwapFile* file, uint64_t base, uint64_t s, uint64_t e, uint64_t g,
                                               uint64_t h, void* buffer, uint64_t buffer_words) {
    const VST_CarrySlots& r = point.slots;
    const uint64_t G = uint64_t(1) << g, group_words = r.words_per_block << h;
    int32_t left = 1;
    for (uint64_t i = 0; i + 1 < G; i++)
        left = vst_add_carry_swap(file, base, s, e, (i + 1) * group_words, point.carry_words,
                                  r.carries + point.carry_words * (i << (r.slot_shift - g)), buffer, buffer_words);
    return left;
}

namespace {

// The carries of all groups but the last added over [0, len); returns the sum of what left the top.
int64_t add_inner_groups(const VST_SwapPointWriter& w, SwapFile* file, uint64_t base, uint64_t len, uint64_t g,
                         uint64_t h, void* buffer, uint64_t buffer_words) {
    const VST_CarrySlots& r = w.point.slots;
    const uint64_t G = uint64_t(1) << g, group_words = r.words_per_block << h, W = w.point.carry_words;
    int64_t t = 0;
    for (uint64_t i = 0; i + 1 < G; i++)
        t += vst_add_carry_swap(file, base, 0, len, (i + 1) * group_words, W, r.carries + W * (i << (r.slot_shift - g)),
                                buffer, buffer_words);
    return t;
}

}  // namespace

int32_t VST_SwapPointWriter::finish_cyclic_swap(SwapFile* file, uint64_t base, uint64_t len, uint64_t g, uint64_t h,
                                                void* buffer, uint64_t buffer_words) {
    const VST_CarrySlots& r = point.slots;
    const uint64_t W = point.carry_words;
    const int64_t t = add_inner_groups(*this, file, base, len, g, h, buffer, buffer_words);
    int64_t top[5] = {};
    std::memcpy(top, r.carries + W * (((uint64_t(1) << g) - 1) << (r.slot_shift - g)), W * 8);
    // t left the file at the same position as the last group's carry, so both have weight
    // 2^(32·len) and wrap in one addition.
    top[0] += t;
    int32_t left = vst_add_carry_swap(file, base, 0, len, 0, W, top, buffer, buffer_words);
    // 2^(32·len) = 1: what leaves the top comes back in at word 0 until none is left.
    while (left != 0 && len != 0) {
        const int64_t again[5] = {left, 0, 0, 0, 0};
        left = vst_add_carry_swap(file, base, 0, len, 0, W, again, buffer, buffer_words);
    }
    return left;
}

uint8_t VST_SwapPointWriter::finish_negacyclic_swap(SwapFile* file, uint64_t base, uint64_t len, uint64_t g,
                                                    uint64_t h, void* buffer, uint64_t buffer_words) {
    const VST_CarrySlots& r = point.slots;
    const uint64_t W = point.carry_words;
    const int64_t t = add_inner_groups(*this, file, base, len, g, h, buffer, buffer_words);
    const int64_t* last = r.carries + W * (((uint64_t(1) << g) - 1) << (r.slot_shift - g));
    int64_t top[5] = {};
    // Re-entering at word 0 flips the sign, because 2^(32·len) = -1: a carry of 3 comes back as
    // -3, and t below likewise.
    for (uint64_t m = 0; m < W; m++) top[m] = -last[m];
    top[0] -= t;
    int32_t left = vst_add_carry_swap(file, base, 0, len, 0, W, top, buffer, buffer_words);
    if (left != 0) left = vst_fix_wraparound_swap(file, base, len, left, buffer, buffer_words);
    point.wrapped = uint8_t(left);
    return point.wrapped;
}

VST_SwapPointWriter* vst_make_swap_writer(const VST_PrimeSet* set, void* storage, uint64_t slot_shift,
                                          uint64_t scale_index) {
    if (storage == nullptr || set->count < 4 || set->count > 9) return nullptr;
    VST_SwapPointWriter* w = new (storage) VST_SwapPointWriter;
    w->point.set = set;
    w->point.carry_words = vst_carry_words(set->count);
    // Each point yields 24 * (count - 1) bits: 64 points and 4 primes give 64 * 72 / 32 = 144
    // words, or 576 bytes. The zero and null fields wait for the two bind calls.
    w->point.slots = VST_CarrySlots{slot_shift, set->block_points * 24 * (set->count - 1) / 32, scale_index, 0,
                                    nullptr, nullptr, 0, 0};
    w->bytes_per_block = 4 * w->point.slots.words_per_block;
    return w;
}

int32_t vst_add_carry_swap(SwapFile* file, uint64_t base, uint64_t s, uint64_t e, uint64_t c, uint64_t W,
                           const int64_t* carry, void* buffer, uint64_t buffer_words) {
    if (c >= e) return 0;
    const SwapView view{file, base};
    // The top carry word gets two words from its start; W = 5 gives 6 + 2 = 8, exactly the size of
    // w.
    const uint64_t fixed = kWordOf[W - 1] + 2, hi = c + fixed < e ? c + fixed : e;
    uint32_t w[8];
    view.read_window(4 * s, 4 * e, 4 * c, 4 * (hi - c), w);
    __int128 acc = 0;
    for (uint64_t x = c; x < hi; x++) {
        for (uint64_t m = 0; m < W; m++)
            if (c + kWordOf[m] == x) acc += static_cast<__int128>(carry[m]) * (__int128(1) << kShiftOf[m]);
        acc += w[x - c];
        // acc is signed and its shift keeps the sign, so a negative carry runs on as a borrow: -1
        // stores 0xFFFFFFFF and leaves -1.
        w[x - c] = static_cast<uint32_t>(acc);
        acc >>= 32;
    }
    view.write_window(4 * s, 4 * e, 4 * c, 4 * (hi - c), w);
    if (acc == 0) return 0;
    if (hi == e) return static_cast<int32_t>(acc);
    // Without this return the unsigned hi - s below would wrap round.
    if (hi < s) return 0;  // the words it would ripple through are not stored
    return nmd_propagate_carry_u32(file, base + 4 * (hi - s), e - hi, buffer, buffer_words, static_cast<int32_t>(acc));
}

uint8_t vst_fix_wraparound_swap(SwapFile* file, uint64_t base, uint64_t len, int32_t c, void* buffer,
                                uint64_t buffer_words) {
    Console::apply_color('Y');
    Console::println_label_value("Wrap-Around Carryout", std::to_string(c), ' ');
    Console::apply_color('w');
    if (len == 0) return 1;
    // With c = 1 and an all-zero result, the subtraction borrows out of the top and leaves every
    // word 0xFFFFFFFF, but the residue -1 equals 2^(32·len); hence the zero fill and the 1. With c
    // = -1, an all-ones result overflows to zeros by itself.
    if (nmd_propagate_carry_u32(file, base, len, buffer, buffer_words, -c) == 0) return 0;
    if (c > 0) nmd_fill_u32(file, base, len, 0, buffer, buffer_words);
    return 1;
}
