#pragma once
// Shared by the out-of-core VST tests: prime-set tables with few levels (so that products of a few
// hundred thousand words already take middle passes), a RAM swap space that counts its requests, can fail
// one of them and notes the stage labels it ran under, and word helpers.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "storage/test/support/ram_swap.h"
#include "vst/vst_primesets.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_tables.h"
#include "vst_fixture.h"

namespace vst_swap_test {

using vst_test::Buffer;

// Every prime set with the least level count it accepts (2^(ceil log2 k + 3) blocks per row work area).
struct LowLevelTables {
    static uint64_t levels_for(uint64_t k) {
        uint64_t h = 0;
        while ((uint64_t(1) << h) < k) h++;
        return h + 3;
    }
    static uint64_t bytes() {
        uint64_t total = vst_primeset_slots * sizeof(VST_PrimeSet);
        for (int s = 0; s < vst_primeset_slots; s++)
            if (const vst_primeset_t* p = vst_primeset_table()[s]) total += vst_primeset_table_bytes(p, levels_for(p->count));
        return total;
    }
    Buffer buffer{bytes()};
    TwiddleTables tables{};
    LowLevelTables() {
        VST_PrimeSet* sets = new (buffer.data()) VST_PrimeSet[vst_primeset_slots];
        char* cursor = reinterpret_cast<char*>(sets + vst_primeset_slots);
        for (int s = 0; s < vst_primeset_slots; s++) {
            const vst_primeset_t* p = vst_primeset_table()[s];
            if (!p) continue;
            sets[s].init(p, levels_for(p->count));
            cursor = vst_primeset_build(&sets[s], cursor);
        }
        tables.bits = ~uint64_t(0);
        tables.reserved = 0x100000;
        tables.vst_sets = sets;
    }
};

class CountingSwap : public RamSwapDescriptor {
public:
    int64_t fail_at = -1;  // the request (counted from 0) that throws an I/O error
    int64_t seen = 0;
    StatusLine* status = nullptr;
    std::vector<std::string> stages;  // outermost status label, each time it changes between requests

    void before_request(const std::wstring& name, bool opened) override {
        if (!opened) tick(name);
    }
    void tick(const std::wstring& name) {
        if (status && !status->segments.empty()) {
            const std::string& s = status->segments.front().text;
            if (stages.empty() || stages.back() != s) stages.push_back(s);
        }
        if (seen++ == fail_at) throw_errno_exception(EIO, std::wstring(name));
    }
    // Names in the store other than those given.
    std::vector<std::wstring> others(const std::vector<std::wstring>& keep) const {
        std::vector<std::wstring> r;
        for (const auto& [name, bytes] : store) {
            bool kept = false;
            for (const auto& k : keep) kept = kept || k == name;
            if (!kept) r.push_back(name);
        }
        return r;
    }
};

template <typename Word>
std::unique_ptr<SwapFile> store_words(SwapDescriptor& d, const std::vector<Word>& w, const wchar_t* name) {
    auto f = d.create_file(sizeof(Word) * w.size(), name);
    if (!w.empty()) f->write(0, sizeof(Word) * w.size(), w.data());
    return f;
}

template <typename Word>
std::vector<Word> load_words(SwapFile* f, uint64_t n) {
    std::vector<Word> w(n);
    if (n) f->read(0, sizeof(Word) * n, w.data());
    return w;
}

inline std::vector<uint32_t> halves(const std::vector<uint64_t>& w) {
    std::vector<uint32_t> r(2 * w.size());
    for (size_t i = 0; i < w.size(); i++) r[2 * i] = uint32_t(w[i]), r[2 * i + 1] = uint32_t(w[i] >> 32);
    return r;
}
inline std::vector<uint64_t> wholes(const std::vector<uint32_t>& w) {
    std::vector<uint64_t> r(w.size() / 2);
    for (size_t i = 0; i < r.size(); i++) r[i] = w[2 * i] | uint64_t(w[2 * i + 1]) << 32;
    return r;
}

struct PassRun {
    std::vector<uint32_t> words;
    uint32_t wrap = 0;
};

enum class Form { kWindow, kCyclic, kNegacyclic };

// A product of a and b (b empty: square) through forward, point-wise and inverse with the given buffers.
inline PassRun through_passes(VST_SwapTransform& t, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                              Form form, uint64_t start, uint64_t end, uint64_t bytes) {
    CountingSwap d;
    Buffer buffer(bytes);
    auto A = store_words(d, a, L"a");
    auto Ta = d.create_file(t.operand_bytes, L"Ta");
    const bool neg = form == Form::kNegacyclic;
    auto fwd = [&](SwapFile* T, SwapFile* in, uint64_t n) {
        if (form == Form::kWindow) t.forward_c32i(T, 0, in, 0, n, buffer.data(), bytes, nullptr);
        else if (neg) t.forward_negacyclic_c32i(T, 0, in, 0, n, buffer.data(), bytes, nullptr);
        else t.forward_cyclic_c32i(T, 0, in, 0, n, buffer.data(), bytes, nullptr);
    };
    fwd(Ta.get(), A.get(), a.size());
    if (b.empty()) {
        t.pointwise_sqr(Ta.get(), 0, Ta.get(), 0, buffer.data(), bytes, nullptr);
    } else {
        auto B = store_words(d, b, L"b");
        auto Tb = d.create_file(t.operand_bytes, L"Tb");
        fwd(Tb.get(), B.get(), b.size());
        t.pointwise_mul(Ta.get(), 0, Tb.get(), 0, buffer.data(), bytes, nullptr);
    }
    auto out = d.create_file(4 * (end - start), L"out");
    PassRun r;
    if (form == Form::kWindow) t.inverse_c32i(Ta.get(), 0, out.get(), 0, start, end, buffer.data(), bytes, nullptr);
    else if (neg) r.wrap = t.inverse_negacyclic_c32i(Ta.get(), 0, out.get(), 0, buffer.data(), bytes, nullptr);
    else t.inverse_cyclic_c32i(Ta.get(), 0, out.get(), 0, buffer.data(), bytes, nullptr);
    r.words = load_words<uint32_t>(out.get(), end - start);
    return r;
}

}  // namespace vst_swap_test
