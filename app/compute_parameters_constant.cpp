// The constant setter and factory of the compute parameters.
#include "app/compute_parameters.h"
#include "constants/constant_registry.h"
#include "runtime/fatal.h"

// The refusal test must come first: make_constant deletes the old constant, so nothing could be
// given back afterwards.
const char* ComputeParameters::set_constant(int32_t id, uint64_t parameter) {
    if (const char* refusal = constant_refusal(id, parameter)) return refusal;
    param = parameter;
    make_constant(id, parameter);
    update_memory();
    return nullptr;
}

void ComputeParameters::make_constant(int32_t id, uint64_t parameter) {
    delete constant;
    constant = nullptr;
    constant = new_constant(id, parameter, p);
    if (constant == nullptr) fatal_error("Unknown Constant ID");
    constant_id = id;
    param = parameter;
    if (algorithm >= constant->algorithm_count) algorithm = 0;
    // Clipping also recomputes hex and p, so a caller that must keep its digits has to compare dec
    // afterwards, as read_checkpoint_section does.
    if (constant->max_digits() < dec) set_dec_unchecked(constant->max_digits());
    uint64_t unused_memory = 0, unused_disk = 0;
    if (!constant->get_memory_S(uint32_t(algorithm), 0, 0, 0, 0, 0, &unused_memory, &unused_disk)) mode = 0;
}
