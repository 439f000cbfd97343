#pragma once
// The output stage of a swap-mode result: hexadecimal, then decimal digits, converted and verified on the
// swap paths with the working memory the user allowed (the drivers' work buffer is free by then).

class ComputeSession;
class SwapFloat;

void write_swap_result(ComputeSession& session, const SwapFloat& result);
