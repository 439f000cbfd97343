// This level's VST leaves.
#include "vst/kernels/vst_kernel_set.h"
#include "vst/kernels/vst_leaves.h"

#include <string_view>

#define NB_VST_STR2(x) #x
#define NB_VST_STR(x) NB_VST_STR2(x)

namespace nb::NB_KERNEL_NS {

namespace {
// The module tag of the build this level serves (the XOP stand-in reports the XOP build's tag).
constexpr const char* vst_tag(std::string_view ns) {
    return ns == "k_avx2" ? "f64v2_AVX2"
         : ns == "k_avx"  ? "f64v2_AVX"
         : ns == "k_sse41" ? "f64v1_SSE41"
         : ns == "k_sse3" ? "f64v1_SSE3"
                          : "f64v1_XOP";
}
}  // namespace

using namespace vstk;

extern const VstKernelSet vst_kernels;
constexpr VstKernelSet vst_kernels = {
    vst_tag(NB_VST_STR(NB_KERNEL_NS)),
    {vst_block64_fwd, vst_block96_fwd, vst_block160_fwd, vst_block224_fwd},
    {vst_block64_sqr_inv, vst_block96_sqr_inv, vst_block160_sqr_inv, vst_block224_sqr_inv},
    {vst_block64_mul_inv, vst_block96_mul_inv, vst_block160_mul_inv, vst_block224_mul_inv},
};

}  // namespace nb::NB_KERNEL_NS
