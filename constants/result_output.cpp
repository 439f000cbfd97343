/*
 * Writes a finished result's hexadecimal digits first, then converts it to decimal.
 */
#include "constants/result_output.h"

#include "session/compute_session.h"
#include "storage/swap_float.h"

void write_swap_result(ComputeSession& session, const SwapFloat& result) {
    session.write_hex_digits_S(result);
    session.convert_and_write_dec_S(result);
}
