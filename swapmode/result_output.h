#pragma once
// The output stage of a swap-mode result: hexadecimal, then decimal digits.
//
// For now the result's words are read into memory (system allocator, outside the working memory the user
// allowed) and go through the in-memory output stage; the swap-mode radix conversion replaces this with
// ComputeSession::write_hex_digits_S and convert_and_write_dec_S.

class ComputeSession;
class SwapFloat;

void write_swap_result(ComputeSession& session, const SwapFloat& result);
