#pragma once
// SHA-256 (FIPS 180-4) of a message made of the bytes of a buffer in memory order. A wide text is hashed
// as its in-memory code units, least significant byte first. Protects checkpoint texts and feeds the
// validation checksum.

#include <cstddef>
#include <cstdint>

// state receives H0..H7 after the whole message; bits must be a multiple of 8.
void sha256_bits(const void* data, uint64_t bits, uint32_t state[8]);
void sha256_bytes(const void* data, size_t bytes, uint32_t state[8]);

// The exclusive or of (H0 + 2^32 H1), (H2 + 2^32 H3), (H4 + 2^32 H5), (H6 + 2^32 H7).
uint64_t sha256_fold64(const void* data, size_t bytes);

// Writes the digest as 64 lowercase hexadecimal digits into out[0..63]; no terminator is written.
void sha256_hex_bits(const void* data, uint64_t bits, char* out);
void sha256_hex_bytes(const void* data, size_t bytes, char* out);
