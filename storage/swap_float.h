#pragma once
// SwapFloat: the floating big number of swap mode. The value model of BigFloat (64-bit words, a word
// exponent, a sign), but the words live in a SwapFile and are only touched through bounded reads and
// writes. It sits here, beside the swap space, because layers below the swap arithmetic read it (the
// in-memory numbers load its top words, checkpoints keep it); the out-of-place arithmetic is in swapnum/.
//
// Value: (sign ? 1 : -1) * sum over i < L of word[i] * 2^(64 (exp + i)), word[i] the little-endian u64 at
// byte T + 8i of swap_file. Normal form: the top word is non-zero; zero is L 0, exp 0, sign 1.
//
// Ownership: a number made here owns its file (owned 1) and its destruction deletes the file. A number
// the checkpoint keeps has owned 0: destroying it leaves the file and its SwapFile object alone, so the
// file survives for a resume. Numbers are moved, never copied.

#include <cstdint>
#include <memory>
#include <string>

#include "storage/swap_space.h"

class SwapFloat {
public:
    SwapFile* swap_file = nullptr;  // not owning; every read and write goes through it
    uint64_t T = 0;                 // byte offset of the lowest stored word
    uint64_t L = 0;                 // stored words; 0 is the value zero
    int64_t exp = 0;                // word exponent of the lowest stored word
    uint8_t sign = 1;               // 1 non-negative, 0 negative
    uint64_t AL = 0;                // words of the file that may be written (room for carry words)
    std::unique_ptr<SwapFile> owner;
    uint8_t owned = 1;
    std::wstring file;              // name recorded when a checkpoint saves the number
    // Set when a checkpoint saves the number: the check value of its words and the base it was hashed in.
    uint64_t words_check = 0;
    uint64_t check_base = 0;

    SwapFloat() = default;
    SwapFloat(const SwapFloat&) = delete;
    SwapFloat& operator=(const SwapFloat&) = delete;
    SwapFloat(SwapFloat&& other) noexcept { *this = std::move(other); }
    SwapFloat& operator=(SwapFloat&& other) noexcept;
    ~SwapFloat();

    // A null name takes SwapFile::default_name.
    static SwapFloat create_zero(SwapDescriptor* descriptor, const wchar_t* name);
    // A number made of the stored words of an in-memory one: AL words of file, the L words written at 0.
    static SwapFloat create_from_words(SwapDescriptor* descriptor, const wchar_t* name, const uint64_t* words,
                                       uint64_t L, int64_t exp, uint8_t sign, uint64_t AL);
    template <typename InMemory>
    static SwapFloat create_from_BigFloat(SwapDescriptor* descriptor, const wchar_t* name, const InMemory& b) {
        return create_from_words(descriptor, name, b.T, b.L, b.exp, b.sign, b.AL);
    }
    // A record of another number's words that owns nothing (for windows and truncated views).
    static SwapFloat view_of(const SwapFloat& x);

    int64_t top() const { return exp + static_cast<int64_t>(L); }

    // Words at absolute positions pos ... pos+n-1; positions outside [exp, exp+L) read as 0.
    void read_range(void* buffer, int64_t pos, uint64_t n) const;
    uint64_t read_word(int64_t pos) const;

    // Top-word clean-ups through a work buffer of at least one word.
    void normalize(void* buffer, uint64_t bytes);
    // Drops all-ones top words, then normalizes.
    void strip_l1s(void* buffer, uint64_t bytes);
    // Keeps only the words below absolute position pos.
    void truncate_at(void* buffer, uint64_t bytes, int64_t pos);

    void rename_file(const std::wstring& name, bool read_only);
    // The six checkpoint lines: file, T, exp, L, AL, sign.
    void append_fields(std::wstring& text) const;

    // 2^(64L) - X of the stored magnitude X, in place (X = 0 stays 0); L, exp and sign unchanged.
    void complement_ip(void* buffer, uint64_t bytes, StatusLine* status);
    // Magnitude times w; a carry word is appended (AL must leave room for it).
    void mul_uW(const SwapContext& ctx, uint64_t w);
    // Times a signed word, with a "Multiplying: " status label.
    void mul_sW(int64_t w, const SwapContext& ctx);
    // Adds w * 2^(64 pos) to the magnitude; exp <= pos <= exp + L.
    void add_ip(const SwapContext& ctx, uint64_t w, int64_t pos);

private:
    void set_zero();
    // Drops top words equal to `skip`, reading chunks of 512, 1024 ... words.
    void drop_top_words(uint64_t* buffer, uint64_t bytes, uint64_t skip);
};
