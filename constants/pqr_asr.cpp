// The truncated-precision recursion serves only the series whose plans mark partitions for it
// (the Euler-Mascheroni C series); it arrives with that constant. Until then a marked partition
// stops the computation instead of being skipped.
#include "constants/pqr_engine.h"
#include "runtime/exception.h"

void nb_BSS_P2B3_Type0::B_ASR_top(const MulParams&, BigFloat&, BigFloat&, BigFloat&, BigFloat&, uint64_t, uint64_t,
                                  uint64_t, uint64_t, uint64_t, uint64_t, StatusLine*) const {
    nm_exception e;
    e.code = nm_code::invalid_parameters;
    e.message = "The truncated-precision series recursion is not available in this build.";
    e.raise_mode = RAISE_PRINT_THROW;
    e.location = "nb_BSS_P2B3_Type0::B_ASR_top()";
    e.raise();
}
