// Compiled once per instruction-set level (NB_KERNEL_NS is k_<level>).
#include "runtime/kernel_table.h"

#define NB_STR2(x) #x
#define NB_STR(x) NB_STR2(x)

namespace nb::NB_KERNEL_NS {

namespace {
const KernelTable kTable = {
    NB_STR(NB_KERNEL_NS) + 2,  // skip the "k_" prefix
};
}  // namespace

const KernelTable& kernel_table() { return kTable; }

}  // namespace nb::NB_KERNEL_NS
