#pragma once
// The swap-number tests' workbench: a RAM swap space whose requests can be made to fail, a work buffer, a
// status line and a captured console; numbers made from word vectors and read back; in-memory numbers of the
// same words for comparing with the in-memory tiers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "bignum/bigfloat.h"
#include "bignum/test/support/ref_arith.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "runtime/test_support/aligned_buffer.h"
#include "storage/swap_float.h"
#include "storage/test/support/ram_swap.h"

// Every request of its files counts down fail_at; the request that finds it at 1 fails as a disk
// would (0: never).
class FailingRamSwap : public RamSwapDescriptor {
public:
    uint64_t fail_at = 0;
    // Counts the requests to created files; the fail_at-th one throws.
    void before_request(const std::wstring& name, bool opened) override {
        if (!opened && fail_at != 0 && --fail_at == 0) throw_errno_exception(EIO, std::wstring(name));
    }
};

struct SwapSpace {
    FailingRamSwap d;
    nb::test::AlignedBuffer buffer;
    StatusLine status{false, 79, 1e9};
    Console::ScopedCapture console;  // warnings, status redraws and error reports
    SwapContext ctx;

    explicit SwapSpace(uint64_t buffer_bytes, uint64_t threads = 2, const TwiddleTables* tables = nullptr)
        : buffer(buffer_bytes) {
        ctx.descriptor = &d;
        ctx.tables = tables;
        ctx.buffer = buffer.p;
        ctx.buffer_bytes = buffer_bytes;
        ctx.threads = threads;
        ctx.status = &status;
    }
    ~SwapSpace() { d.fail_at = 0; }

    // The words w (lowest first) at exponent exp, with four words of room above them.
    SwapFloat number(const ref::Words& w, int64_t exp, uint8_t sign = 1) {
        return SwapFloat::create_from_words(&d, nullptr, w.data(), w.size(), exp, sign, w.size() + 4);
    }
    static ref::Words words(const SwapFloat& x) {
        ref::Words w(x.L);
        if (x.L) x.swap_file->read(x.T, 8 * x.L, w.data());
        return w;
    }
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> n;
        for (const auto& [name, bytes] : d.store) n.push_back(name);
        return n;
    }
};

// A BigFloat on its own buffer holding w at exp.
struct MemNumber {
    std::vector<uint64_t> buf;
    BigFloat f;
    MemNumber(const ref::Words& w, int64_t exp, uint8_t sign = 1, uint64_t capacity = 0)
        : buf(std::max<uint64_t>(capacity, w.size()) + 4, 0) {
        std::copy(w.begin(), w.end(), buf.begin());
        f.bind(buf.data(), buf.size());
        f.L = w.size();
        f.exp = exp;
        f.sign = sign;
    }
    ref::Words words() const { return ref::Words(f.T, f.T + f.L); }
};

// Equal value and layout: words, exponent, sign.
inline ::testing::AssertionResult same_number(const SwapFloat& s, const BigFloat& m) {
    const ref::Words sw = SwapSpace::words(s), mw(m.T, m.T + m.L);
    if (sw == mw && (s.L == 0 || (s.exp == m.exp && s.sign == m.sign))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "swap " << (s.sign ? "+" : "-") << ref::hex(sw) << " exp " << s.exp
                                         << ", memory " << (m.sign ? "+" : "-") << ref::hex(mw) << " exp " << m.exp;
}
