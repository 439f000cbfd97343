#pragma once
// The out-of-core product from two half-length convolutions. With R = 2^(32u) (u 32-bit words, the
// half-length transform's capacity) and Z = A x B < R^2 - 1, the cyclic product gives X = Z mod (R - 1), the
// negacyclic one Y - c = Z mod (R + 1), and Z follows by the Chinese remainder theorem. An operand longer than
// u words is first folded into its two residues. Temporary swap files ("nbr_CRT_*.sf") live only for the
// call, also when a step throws; the result file reaches `out` only when every step succeeded.

#include <cstdint>
#include <memory>

class StatusLine;
class SwapDescriptor;
class SwapFile;
class VST_SwapTransform;

// Word is uint32_t or uint64_t: lengths, positions and alloc_words count words of that size.
template <typename Word>
void CRT_mulp_disk(std::unique_ptr<SwapFile>& out, VST_SwapTransform& transform, SwapDescriptor* descriptor,
                   const wchar_t* name, uint64_t alloc_words, uint64_t start, uint64_t end, SwapFile* A_file,
                   uint64_t A_offset, uint64_t A_len, SwapFile* B_file, uint64_t B_offset, uint64_t B_len,
                   void* buffer, uint64_t bytes, StatusLine* status);

// The residues of an operand of len 32-bit words (u < len <= 2u) modulo R - 1 (into Ac) and R + 1 (into An),
// u words each; returns 1 when the negacyclic residue is R itself (An's words zero).
uint32_t CRT_fold_disk(SwapFile* file, uint64_t offset, uint64_t len, SwapFile* Ac, uint64_t Ac_offset, uint64_t u,
                       SwapFile* An, uint64_t An_offset, void* buffer, uint64_t buffer_words, StatusLine* status);
// The product words [start, end) (of 2u) from X (cyclic, u words) and Y (negacyclic, u words, Y - c the
// residue), written from out_offset: in memory when the buffer holds both and the combination's work (3u words),
// else streamed.
void CRT_recombine_disk(SwapFile* out, uint64_t out_offset, uint64_t start, uint64_t end, SwapFile* Cc,
                        uint64_t Cc_offset, SwapFile* Cn, uint64_t Cn_offset, uint32_t c, uint64_t u, void* buffer,
                        uint64_t buffer_words, StatusLine* status);
