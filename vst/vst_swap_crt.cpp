#include "vst/vst_swap_crt.h"

#include <algorithm>

#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "storage/stream_kernels.h"
#include "storage/swap_space.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_transform.h"

namespace {

// A stage label in 'T' for the duration of one step.
struct Stage {
    StatusScope scope;
    Stage(StatusLine* status, const char* label) : scope(status) { scope.push(label, 'T', kRedrawWhenDue); }
};

// One chunk of a streamed step: its label in 'T' and "( j / chunks )".
struct ChunkLabel {
    StatusScope scope;
    ChunkLabel(StatusLine* status, const char* label, uint64_t j, uint64_t chunks) : scope(status) {
        scope.push(label, 'T', kRedrawNone);
        scope.push_progress(int64_t(j), int64_t(chunks), 'G', kRedrawWhenDue);
    }
};

struct Operand {
    SwapFile* file;
    uint64_t offset, len;  // len in 32-bit words
};

}  // namespace

uint32_t CRT_fold_disk(SwapFile* file, uint64_t offset, uint64_t len, SwapFile* Ac, uint64_t Ac_offset, uint64_t u,
                       SwapFile* An, uint64_t An_offset, void* buffer, uint64_t buffer_words, StatusLine* status) {
    uint32_t* lo = static_cast<uint32_t*>(buffer);
    const uint64_t n = std::max<uint64_t>(1, buffer_words / 2), chunks = (u - 1) / n + 1;
    uint32_t* hi = lo + n;
    const SwapView high{file, offset + 4 * u};
    int64_t carry = 0, borrow = 0;
    for (uint64_t j = 0; j < chunks; j++) {
        ChunkLabel label(status, "CRT-F: ", j, chunks);
        const uint64_t p = j * n, cnt = std::min(n, u - p);
        file->read(offset + 4 * p, 4 * cnt, lo);
        high.read_window(0, 4 * (len - u), 4 * p, 4 * cnt, hi);
        for (uint64_t i = 0; i < cnt; i++) {
            carry += int64_t(lo[i]) + hi[i];
            borrow += int64_t(lo[i]) - hi[i];
            lo[i] = uint32_t(carry);
            hi[i] = uint32_t(borrow);
            carry >>= 32;
            borrow >>= 32;
        }
        Ac->write(Ac_offset + 4 * p, 4 * cnt, lo);
        An->write(An_offset + 4 * p, 4 * cnt, hi);
    }
    // R = 1 modulo R - 1: the carry comes back in at word 0 (lo + hi < 2R - 1, so it cannot leave again).
    if (carry) nmd_propagate_carry_u32(Ac, Ac_offset, u, buffer, buffer_words, int32_t(carry));
    // R = -1 modulo R + 1: a borrow of R becomes +1 at word 0; what leaves the top means the residue is R.
    if (borrow == 0) return 0;
    return nmd_propagate_carry_u32(An, An_offset, u, buffer, buffer_words, 1) != 0 ? 1 : 0;
}

namespace {

// Halves (X + Y - c) and (X - Y + c) are shifted right by one bit on the fly: output word i takes the low
// bit of sum word i + 1 as its top bit, so each chunk's words go out one word behind its sums.
struct HalfStream {
    int64_t carry;       // running carry of the u-word sum or difference
    uint32_t pending;    // last sum word of the previous chunk
    uint64_t first_pos;  // product position of the half's word 0 (0 or u)
};

void emit_shifted(const SwapView& view, uint64_t start, uint64_t end, HalfStream& h, uint32_t* w, uint64_t pos,
                  uint64_t cnt) {
    const uint32_t last = w[cnt - 1];
    for (uint64_t i = cnt; i-- > 0;) w[i] = ((i ? w[i - 1] : h.pending) >> 1) | (w[i] << 31);
    h.pending = last;
    // w[i] is product word first_pos + pos + i - 1; chunk 0 has no word before its first.
    const uint64_t skip = pos == 0 ? 1 : 0;
    if (cnt == skip) return;
    view.write_window(4 * start, 4 * end, 4 * (h.first_pos + pos + skip - 1), 4 * (cnt - skip), w + skip);
}

void recombine_streamed(SwapFile* out, uint64_t out_offset, uint64_t start, uint64_t end, SwapFile* Cc,
                        uint64_t Cc_offset, SwapFile* Cn, uint64_t Cn_offset, uint32_t c, uint64_t u, void* buffer,
                        uint64_t buffer_words, StatusLine* status) {
    const SwapView view{out, out_offset};
    uint32_t* X = static_cast<uint32_t*>(buffer);
    const uint64_t n = std::max<uint64_t>(1, buffer_words / 2), chunks = (u - 1) / n + 1;
    uint32_t* Y = X + n;
    HalfStream lo{-int64_t(c), 0, 0}, hi{int64_t(c), 0, u};
    uint32_t p = 0;
    for (uint64_t j = 0; j < chunks; j++) {
        ChunkLabel label(status, "CRT-I: ", j, chunks);
        const uint64_t pos = j * n, cnt = std::min(n, u - pos);
        Cc->read(Cc_offset + 4 * pos, 4 * cnt, X);
        Cn->read(Cn_offset + 4 * pos, 4 * cnt, Y);
        for (uint64_t i = 0; i < cnt; i++) {
            lo.carry += int64_t(X[i]) + Y[i];
            hi.carry += int64_t(X[i]) - Y[i];
            X[i] = uint32_t(lo.carry);
            Y[i] = uint32_t(hi.carry);
            lo.carry >>= 32;
            hi.carry >>= 32;
        }
        if (j == 0) p = X[0] & 1;  // the parity of X + Y - c, also that of X - Y + c
        emit_shifted(view, start, end, lo, X, pos, cnt);
        emit_shifted(view, start, end, hi, Y, pos, cnt);
    }
    // With T = (X + Y - c) + R (X - Y + c) even, Z = (T + p (R^2 - 1)) / 2 modulo R^2 - 1: the final carries
    // plus p give the top bits of both halves and the carries into word u and word 2u (= word 0).
    const int64_t low_top = lo.carry + p, high_top = hi.carry + p;
    const uint32_t tops[2] = {(lo.pending >> 1) | (uint32_t(low_top & 1) << 31),
                              (hi.pending >> 1) | (uint32_t(high_top & 1) << 31)};
    view.write_window(4 * start, 4 * end, 4 * (u - 1), 4, &tops[0]);
    view.write_window(4 * start, 4 * end, 4 * (2 * u - 1), 4, &tops[1]);
    int64_t wrap = high_top >> 1;
    if (u >= start && end > u) {
        // Only words [u, end) are stored: a window that ends below u has nothing to carry into.
        const int32_t left = nmd_propagate_carry_u32(out, out_offset + 4 * (u - start), end - u, buffer, buffer_words,
                                                     int32_t(low_top >> 1));
        if (end == 2 * u) wrap += left;
    }
    // 2^(64u) = 1 modulo R^2 - 1: the top carry comes back in at word 0, also into a window that ends below
    // the top, whose low words need it as much.
    if (start == 0)
        while (wrap != 0) {
            wrap = nmd_propagate_carry_u32(out, out_offset, end, buffer, buffer_words, int32_t(wrap));
            if (end != 2 * u) break;
        }
}

}  // namespace

void CRT_recombine_disk(SwapFile* out, uint64_t out_offset, uint64_t start, uint64_t end, SwapFile* Cc,
                        uint64_t Cc_offset, SwapFile* Cn, uint64_t Cn_offset, uint32_t c, uint64_t u, void* buffer,
                        uint64_t buffer_words, StatusLine* status) {
    if (buffer_words / 3 < u)
        return recombine_streamed(out, out_offset, start, end, Cc, Cc_offset, Cn, Cn_offset, c, u, buffer,
                                  buffer_words, status);
    StatusScope scope(status);
    scope.push("CRT-I", 'T', kRedrawWhenDue);
    uint32_t* X = static_cast<uint32_t*>(buffer);
    uint32_t* Y = X + u;
    Cc->read(Cc_offset, 4 * u, X);
    Cn->read(Cn_offset, 4 * u, Y);
    // In place: the combination reads X and Y whole before it writes a word; its k follows Y.
    CRT_mulp_combine(X, 0, 2 * u, X, Y, c, u, Y + u);
    SwapView{out, out_offset}.write_window(4 * start, 4 * end, 0, 8 * u, X);
}

template <typename Word>
void CRT_mulp_disk(std::unique_ptr<SwapFile>& out, VST_SwapTransform& t, SwapDescriptor* descriptor,
                   const wchar_t* name, uint64_t alloc_words, uint64_t start, uint64_t end, SwapFile* A_file,
                   uint64_t A_offset, uint64_t A_len, SwapFile* B_file, uint64_t B_offset, uint64_t B_len,
                   void* buffer, uint64_t bytes, StatusLine* status) {
    constexpr uint64_t r = sizeof(Word) / 4;  // 32-bit words per word
    if (t.bits % 32 != 0) fatal_error("CRT_mulp(): Convolution length is not divisible by the word-size.");
    const uint64_t u = t.bits / 32, words = bytes / 4;
    if (2 * u < r * (A_len + B_len)) fatal_error("CRT_mulp(): Convolution length is not long enough.");
    const bool a_longer = A_len >= B_len;
    const Operand L_op{a_longer ? A_file : B_file, a_longer ? A_offset : B_offset, r * (a_longer ? A_len : B_len)};
    const Operand S_op{a_longer ? B_file : A_file, a_longer ? B_offset : A_offset, r * (a_longer ? B_len : A_len)};

    Operand cyc = L_op, neg = L_op;
    std::unique_ptr<SwapFile> Ac, An;
    uint32_t negR = 0;
    if (L_op.len > u) {
        Ac = descriptor->create_file(4 * u, L"nbr_CRT_Ac.sf");
        An = descriptor->create_file(4 * u, L"nbr_CRT_An.sf");
        negR = CRT_fold_disk(L_op.file, L_op.offset, L_op.len, Ac.get(), 0, u, An.get(), 0, buffer, words, status);
        cyc = {Ac.get(), 0, u};
        neg = {An.get(), 0, u};
        if (negR) An.reset();
    }

    std::unique_ptr<SwapFile> TA = descriptor->create_file(t.operand_bytes, L"nbr_CRT_T(Ac).sf");
    {
        Stage s(status, "CRT-CA-");
        t.forward_cyclic_c32i(TA.get(), 0, cyc.file, cyc.offset, cyc.len, buffer, bytes, status);
        Ac.reset();
    }
    std::unique_ptr<SwapFile> TB = descriptor->create_file(t.operand_bytes, L"nbr_CRT_T(Bc).sf");
    {
        Stage s(status, "CRT-CB-");
        t.forward_cyclic_c32i(TB.get(), 0, S_op.file, S_op.offset, S_op.len, buffer, bytes, status);
    }
    {
        Stage s(status, "CRT-CM-");
        t.pointwise_mul(TA.get(), 0, TB.get(), 0, buffer, bytes, status);
        TB.reset();
    }
    std::unique_ptr<SwapFile> Cc = descriptor->create_file(4 * u, L"nbr_CRT_Cc.sf");
    {
        Stage s(status, "CRT-CI-");
        t.inverse_cyclic_c32i(TA.get(), 0, Cc.get(), 0, buffer, bytes, status);
        TA.reset();
    }

    std::unique_ptr<SwapFile> Cn;
    uint32_t c = 0;
    if (negR) {
        // The longer operand is -1 modulo R + 1: Y is the negated shorter one, no transform needed.
        Cn = descriptor->create_file(4 * u, L"nbr_CRT_Cn.sf");
        c = nmd_store_negated_u32(Cn.get(), 0, u, SwapView{S_op.file, S_op.offset}, S_op.len, buffer, words);
    } else {
        TA = descriptor->create_file(t.operand_bytes, L"nbr_CRT_T(An).sf");
        {
            Stage s(status, "CRT-NA-");
            t.forward_negacyclic_c32i(TA.get(), 0, neg.file, neg.offset, neg.len, buffer, bytes, status);
            An.reset();
        }
        TB = descriptor->create_file(t.operand_bytes, L"nbr_CRT_T(Bn).sf");
        {
            Stage s(status, "CRT-NB-");
            t.forward_negacyclic_c32i(TB.get(), 0, S_op.file, S_op.offset, S_op.len, buffer, bytes, status);
        }
        {
            Stage s(status, "CRT-NM-");
            t.pointwise_mul(TA.get(), 0, TB.get(), 0, buffer, bytes, status);
            TB.reset();
        }
        Cn = descriptor->create_file(4 * u, L"nbr_CRT_Cn.sf");
        {
            Stage s(status, "CRT-NI-");
            c = t.inverse_negacyclic_c32i(TA.get(), 0, Cn.get(), 0, buffer, bytes, status);
            TA.reset();
        }
    }

    std::unique_ptr<SwapFile> result = descriptor->create_file(alloc_words * sizeof(Word), name);
    CRT_recombine_disk(result.get(), 0, r * start, r * end, Cc.get(), 0, Cn.get(), 0, c, u, buffer, words, status);
    out = std::move(result);
}

template void CRT_mulp_disk<uint32_t>(std::unique_ptr<SwapFile>&, VST_SwapTransform&, SwapDescriptor*,
                                      const wchar_t*, uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t,
                                      SwapFile*, uint64_t, uint64_t, void*, uint64_t, StatusLine*);
template void CRT_mulp_disk<uint64_t>(std::unique_ptr<SwapFile>&, VST_SwapTransform&, SwapDescriptor*,
                                      const wchar_t*, uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t,
                                      SwapFile*, uint64_t, uint64_t, void*, uint64_t, StatusLine*);
