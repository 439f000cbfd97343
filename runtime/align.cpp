/*
 * Rounds a byte count up to the running build's alignment unit.
 */
#include "runtime/align.h"

#include "runtime/build_values.h"

namespace nb {

uint64_t align_up(uint64_t bytes) {
    const uint64_t a = this_build().alignment;
    return (bytes + a - 1) / a * a;
}

}  // namespace nb
