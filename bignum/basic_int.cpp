/*
 * Implements the exact unsigned integers for 32-bit and 64-bit words. The plain type works on
 * words it is pointed at, the bounded type checks its capacity before it writes, and the owning
 * type computes into a fresh array that it then moves into itself. Sums, differences and products
 * take their residue from the operands, whereas set_length_strip() takes it from the words. A
 * difference that is negative or zero is raised as an error.
 */
#include "bignum/basic_int.h"

#include <cstring>

#include "bignum/mul1.h"
#include "bignum/value_errors.h"
#include "runtime/exception.h"
#include "runtime/console.h"
#include "runtime/label_lines.h"

using nb_value_errors::raise_negative;
using nb_value_errors::raise_zero;

namespace {

// The two overloads let set_mulB() pick the kernel by word type.
inline void schoolbook(uint64_t* out, const uint64_t* a, uint64_t la, const uint64_t* b, uint64_t lb) {
    Mul1_c64i(out, a, la, b, lb);
}
inline void schoolbook(uint32_t* out, const uint32_t* a, uint64_t la, const uint32_t* b, uint64_t lb) {
    Mul1_c32i(out, a, la, b, lb);
}


}  // namespace

// For words that were filled in from outside: n is an upper bound of the length, and n zero words
// give L = 0.
template <typename Word>
void BasicIntT<Word>::set_length_strip(uint64_t n) {
    L = nb_words::strip_top_zeros(words, n);
    rehash();
}

// Long division from the top in 32-bit digits, so that remainder and next digit fit in 64 bits.
// With 32-bit words, {0, 1} (2^32) divided by 10 gives digit 0 remainder 1, then 429496729
// remainder 6; L drops to 1 and 6 is returned.
template <typename Word>
uint64_t BasicIntT<Word>::divide_uW(uint32_t d) {
    if (d == 0) {
        nm_exception e;
        e.code = 0;
        e.message = "Divide by zero.";
        throw e;
    }
    uint64_t r = 0;
    constexpr int halves = sizeof(Word) / 4;
    for (uint64_t i = L; i-- > 0;) {
        Word q = 0;
        for (int h = halves - 1; h >= 0; h--) {
            const uint64_t cur = (r << 32) | static_cast<uint32_t>(words[i] >> (32 * h));
            // r < d keeps this quotient below 2^32, so the halves of a 64-bit word don't overlap.
            q |= static_cast<Word>(cur / d) << (32 * h);
            r = cur % d;
        }
        words[i] = q;
    }
    // One test is enough when the top word was nonzero: a divisor below 2^32 shortens the number
    // by at most one word.
    if (L > 0 && words[L - 1] == 0) L--;
    return r;
}

template <typename Word>
void BasicIntRT<Word>::require(const char* name, uint64_t n) const {
    if (AL < n) raise_buffer_too_small(name, AL, n);
}

// memmove allows x to overlap this number's array.
template <typename Word>
void BasicIntRT<Word>::set_bui(const BasicIntT<Word>& x) {
    require("BasicInt::set_bui()", x.L);
    std::memmove(this->words, x.words, x.L * sizeof(Word));
    this->L = x.L;
    this->hash = x.hash;
}

// Needs room for all a.L + b.L words even if the product turns out one shorter, because the
// kernel's top word is read afterwards. For 3 x 5, n is 2, the top word is 0 and L becomes 1.
template <typename Word>
void BasicIntRT<Word>::set_mulB(const BasicIntT<Word>& a, const BasicIntT<Word>& b) {
    const uint64_t n = a.L + b.L;
    require("BasicIntR::set_mulB()", n);
    const uint64_t h = m61_mul(a.hash, b.hash);
    schoolbook(this->words, a.words, a.L, b.words, b.L);
    this->L = (n > 0 && this->words[n - 1] == 0) ? n - 1 : n;
    this->hash = h;
}

// b must not be the longer operand, and one word beyond L must be available.
template <typename Word>
BasicIntRT<Word>& BasicIntRT<Word>::operator+=(const BasicIntT<Word>& b) {
    require("BasicIntR::operator+=()", this->L + 1);
    if (this->L < b.L) fatal_invalid_parameters();
    Word* w = this->words;
    // The extra word catches the carry: with 32-bit words, {0xFFFFFFFF} + {1} leaves {0, 1} and L
    // grows to 2.
    w[this->L] = 0;
    const Word c = nb_words::add_n(w, w, b.words, b.L, Word(0));
    nb_words::carry_n(w + b.L, this->L + 1 - b.L, c);
    if (w[this->L] != 0) this->L++;
    this->hash = m61_add(this->hash, b.hash);
    return *this;
}

// The difference is never longer than L, but the guard word still needs the extra capacity.
template <typename Word>
BasicIntRT<Word>& BasicIntRT<Word>::operator-=(const BasicIntT<Word>& b) {
    static const char* const where = "BasicIntR::operator-=()";
    require(where, this->L + 1);
    if (this->L < b.L) raise_negative(where);
    Word* w = this->words;
    w[this->L] = 1;  // guard: a borrow out of the top clears it
    const Word br = nb_words::sub_n(w, w, b.words, b.L, Word(0));
    nb_words::borrow_n(w + b.L, this->L + 1 - b.L, br);
    // By now the words are overwritten, so the old value is gone when this raises.
    if (w[this->L] == 0) raise_negative(where);
    this->L = nb_words::strip_top_zeros(w, this->L);
    if (this->L == 0) raise_zero(where);
    this->hash = m61_sub(this->hash, b.hash);
    return *this;
}

// Works in a separate array, so a or b may be this object, as in operator+=.
template <typename Word>
void BasicIntOT<Word>::add(const BasicIntT<Word>& a, const BasicIntT<Word>& b) {
    const BasicIntT<Word>& lo = a.L >= b.L ? b : a;  // shorter
    const BasicIntT<Word>& hi = a.L >= b.L ? a : b;
    BasicIntOT r;
    r.allocate(hi.L + 2);
    Word c = nb_words::add_n(r.words, hi.words, lo.words, lo.L, Word(0));
    // Runs to the end even after the carry dies out, since the upper words of hi still have to be
    // copied.
    for (uint64_t i = lo.L; i < hi.L; i++) {
        r.words[i] = hi.words[i] + c;
        c = r.words[i] < c;
    }
    r.L = hi.L;
    if (c != 0) r.words[r.L++] = 1;
    r.hash = m61_add(a.hash, b.hash);
    *this = std::move(r);
}

// The length test stands for a comparison only if the operands have no zero top words.
template <typename Word>
void BasicIntOT<Word>::sub(const BasicIntT<Word>& a, const BasicIntT<Word>& b) {
    static const char* const where = "BasicIntO::sub()";
    if (a.L < b.L) raise_negative(where);
    BasicIntOT r;
    r.allocate(a.L + 2);
    Word br = nb_words::sub_n(r.words, a.words, b.words, b.L, Word(0));
    for (uint64_t i = b.L; i < a.L; i++) {
        r.words[i] = a.words[i] - br;
        // Only a zero word passes the borrow on.
        br = a.words[i] < br;
    }
    if (br != 0) raise_negative(where);  // r frees its array if the raise ever returns by throwing
    r.L = nb_words::strip_top_zeros(r.words, a.L);
    if (r.L == 0) raise_zero(where);
    r.hash = m61_sub(a.hash, b.hash);
    *this = std::move(r);
}

template <typename Word>
BasicIntOT<Word>& BasicIntOT<Word>::operator+=(const BasicIntT<Word>& b) {
    add(*this, b);
    return *this;
}

template <typename Word>
BasicIntOT<Word>& BasicIntOT<Word>::operator-=(const BasicIntT<Word>& b) {
    sub(*this, b);
    return *this;
}

// The product goes to a new array because the old words are still being read; b may be this
// object, which squares it.
template <typename Word>
void BasicIntOT<Word>::mul(const BasicIntT<Word>& b) {
    BasicIntOT r;
    r.allocate(this->L + b.L + 2);
    r.set_mulB(*this, b);
    *this = std::move(r);
}

// The members are defined in this file, so other files can link only against the word types listed
// here.
template struct BasicIntT<uint32_t>;
template struct BasicIntT<uint64_t>;
template struct BasicIntRT<uint32_t>;
template struct BasicIntRT<uint64_t>;
template struct BasicIntOT<uint32_t>;
template struct BasicIntOT<uint64_t>;

void print_info_ADDv2() {
    Console::println_label_value_padded(16, "ADDv2_c32i", "C++ 64-bit Integer", 'w');
    Console::println_label_value_padded(16, "ADDv2_c64i", "Emulation via c32i", 'w');
    Console::print("\n", ' ');
}
