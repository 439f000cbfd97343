// Whole blocks to and from the packed form, for the engine's passes that still move blocks themselves.
#include "vst/kernels/vst_leaves.h"

namespace nb::NB_KERNEL_NS::vstk {

void vst_pack(vst_pk ctx, uint64_t* packed, const double* values, uint64_t vectors) {
    pack_block(Prime(ctx), values, packed, vectors);
}

void vst_unpack(double* values, const uint64_t* packed, uint64_t vectors) { unpack_block(packed, values, vectors); }

}  // namespace nb::NB_KERNEL_NS::vstk
