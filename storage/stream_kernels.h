#pragma once
// Streaming passes over a range of words of a swap file, through a work buffer the caller owns. Numbers in
// swap files are far larger than memory, so every whole-number pass walks its range chunk by chunk.
//
// Common arguments: the file, the byte offset of the range's lowest word, the count of words, the buffer and
// its length in words of the kernel's width (the _u32 forms count 32-bit words, the _u64 forms 64-bit words).
// Words are little-endian; a range is one number, lowest word first.
//
// Hashing, the test pattern and the word products overlap computation with the disk: the buffer is split in
// two halves, a worker computes on one while the calling thread reads or writes the other
// (storage/stream_pipeline.h; only the calling thread touches the file, so the descriptor's I/O buffers see
// one request at a time). Each step shows "( s / n )" on the status line.

#include <cstdint>

class SwapFile;
struct SwapView;
class StatusLine;

// Every word of the range = value.
void nmd_fill_u32(SwapFile* file, uint64_t offset, uint64_t count, uint32_t value, void* buffer,
                  uint64_t buffer_words);
void nmd_fill_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t value, void* buffer,
                  uint64_t buffer_words);

// Adds the m-word addend (m <= n) and the carry-in (0/1) into the bottom of the n-word range and runs the
// carry upward in chunks of 64, 128, 256 ... words until it is absorbed. Returns the carry out of the top.
uint32_t nmd_add_carry_u32(SwapFile* file, uint64_t offset, uint64_t n, const uint32_t* addend, uint64_t m,
                           void* buffer, uint64_t buffer_words, uint32_t carry_in);
uint32_t nmd_add_carry_u64(SwapFile* file, uint64_t offset, uint64_t n, const uint64_t* addend, uint64_t m,
                           void* buffer, uint64_t buffer_words, uint32_t carry_in);

// Adds the signed carry at the bottom of the range (0 does nothing): a word takes the low half of word +
// carry and the arithmetic top half runs on, so -1 borrows through zero words and +1 carries through
// all-ones words. Only the words it changes are written. Returns the carry left above the range.
int32_t nmd_propagate_carry_u32(SwapFile* file, uint64_t offset, uint64_t count, void* buffer,
                                uint64_t buffer_words, int32_t carry);
int32_t nmd_propagate_carry_u64(SwapFile* file, uint64_t offset, uint64_t count, void* buffer,
                                uint64_t buffer_words, int32_t carry);

// The range hashed modulo 2^61-1 as one number, top word first, continuing from `start`: the value equals
// m61_hash_u32/u64 (or the _radix forms) of the whole range in memory. The buffer needs two words.
uint64_t nmd_hash_u32(SwapFile* file, uint64_t offset, uint64_t count, uint64_t start, void* buffer,
                      uint64_t buffer_words, StatusLine* status);
uint64_t nmd_hash_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t start, void* buffer,
                      uint64_t buffer_words, StatusLine* status);
uint64_t nmd_hash_radix_u32(uint32_t radix, SwapFile* file, uint64_t offset, uint64_t count, uint64_t start,
                            void* buffer, uint64_t buffer_words, StatusLine* status);
uint64_t nmd_hash_radix_u64(uint64_t radix, SwapFile* file, uint64_t offset, uint64_t count, uint64_t start,
                            void* buffer, uint64_t buffer_words, StatusLine* status);
// The same as m61_hash_u32_base: 32-bit words in a base that is any residue (the saved numbers' check).
uint64_t nmd_hash_base_u32(uint64_t base, SwapFile* file, uint64_t offset, uint64_t count, uint64_t start,
                           void* buffer, uint64_t buffer_words, StatusLine* status);

// The deterministic test pattern: 64-bit word j = x^3 * 2760727302517 + 2760730175003 with
// x = j + 2760733047673, modulo 2^64; the 32-bit word j is the low half of the 64-bit one.
uint64_t nmd_test_word_u64(uint64_t j);
uint32_t nmd_test_word_u32(uint64_t j);
// Writes pattern words first_index ... first_index + count - 1 over the range. The buffer needs two words.
void nmd_fill_test_u32(SwapFile* file, uint64_t offset, uint64_t count, uint64_t first_index, void* buffer,
                       uint64_t buffer_words, StatusLine* status);
void nmd_fill_test_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t first_index, void* buffer,
                       uint64_t buffer_words, StatusLine* status);

// range * w + carry_in in place; returns the word carried out of the top. The buffer needs two words.
uint32_t nmd_mul_uW_u32(SwapFile* file, uint64_t offset, uint64_t count, uint32_t w, uint32_t carry_in,
                        void* buffer, uint64_t buffer_words, StatusLine* status);
uint64_t nmd_mul_uW_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t w, uint64_t carry_in,
                        void* buffer, uint64_t buffer_words, StatusLine* status);
// The same from the source range into the destination range (same relative offsets).
uint32_t nmd_mul_uW_to_u32(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset, uint64_t count,
                           uint32_t w, uint32_t carry_in, void* buffer, uint64_t buffer_words,
                           StatusLine* status);
uint64_t nmd_mul_uW_to_u64(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset, uint64_t count,
                           uint64_t w, uint64_t carry_in, void* buffer, uint64_t buffer_words,
                           StatusLine* status);
// The single-thread forms: chunks of the whole buffer, read, multiply, write.
uint32_t nmd_mul_uW_u32_seq(SwapFile* file, uint64_t offset, uint64_t count, uint32_t w, uint32_t carry_in,
                            void* buffer, uint64_t buffer_words, StatusLine* status);
uint64_t nmd_mul_uW_u64_seq(SwapFile* file, uint64_t offset, uint64_t count, uint64_t w, uint64_t carry_in,
                            void* buffer, uint64_t buffer_words, StatusLine* status);
uint32_t nmd_mul_uW_to_u32_seq(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset,
                               uint64_t count, uint32_t w, uint32_t carry_in, void* buffer,
                               uint64_t buffer_words, StatusLine* status);
uint64_t nmd_mul_uW_to_u64_seq(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset,
                               uint64_t count, uint64_t w, uint64_t carry_in, void* buffer,
                               uint64_t buffer_words, StatusLine* status);

// Writes -x mod 2^(32n)+1 into the n units of `file` from `offset`, x being units 0 ... n-1 of the view
// (units at or above vw read as zero). Returns 1 when the result is 2^(32n) (the n units are then zero).
uint32_t nmd_store_negated_u32(SwapFile* file, uint64_t offset, uint64_t n, const SwapView& view, uint64_t vw,
                               void* buffer, uint64_t buffer_words);
