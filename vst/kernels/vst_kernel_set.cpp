// This level's VST leaves.
#include "vst/kernels/vst_kernel_set.h"
#include "vst/kernels/vst_leaves.h"

#include <string_view>

// The # operator stringizes its argument unexpanded, so NB_VST_STR goes through this second macro.
// NB_KERNEL_NS is then replaced by its value first, giving "k_avx2" and not the text
// "NB_KERNEL_NS".
#define NB_VST_STR2(x) #x
#define NB_VST_STR(x) NB_VST_STR2(x)

namespace nb::NB_KERNEL_NS {

namespace {
// The module tag of the build this level serves (the XOP stand-in reports the XOP build's tag).
constexpr const char* vst_tag(std::string_view ns) {
    // The string_view compares characters, where two plain pointers would compare addresses. Any
    // namespace without a branch here gets the last tag, so a new level needs its own line.
    return ns == "k_avx2" ? "f64v2_AVX2"
         : ns == "k_avx"  ? "f64v2_AVX"
         : ns == "k_sse41" ? "f64v1_SSE41"
         : ns == "k_sse3" ? "f64v1_SSE3"
                          : "f64v1_XOP";
}
}  // namespace

using namespace vstk;

// A constexpr object at namespace scope has internal linkage by default; this earlier extern
// declaration makes the table visible to other translation units.
extern const VstKernelSet vst_kernels;
// Entries are matched to VstKernelSet by position, so both orders must change together. Neighbours
// such as row_dif and row_dit share one pointer type, and swapping them would still compile. Block
// kernels sit at odd/2: odd 5 gives slot 2, the 5*32 = 160 residue kernel.
constexpr VstKernelSet vst_kernels = {
    vst_tag(NB_VST_STR(NB_KERNEL_NS)),
    {vst_block64_fwd, vst_block96_fwd, vst_block160_fwd, vst_block224_fwd},
    {vst_block64_sqr_inv, vst_block96_sqr_inv, vst_block160_sqr_inv, vst_block224_sqr_inv},
    {vst_block64_mul_inv, vst_block96_mul_inv, vst_block160_mul_inv, vst_block224_mul_inv},
    {vst_row_dif4, vst_row_dif8},
    {vst_row_dit4, vst_row_dit8},
    {vst_col_dif4, vst_col_dif8},
    {vst_col_dif4_tw, vst_col_dif8_tw},
    {vst_col_dit4, vst_col_dit8},
    {vst_col_dit4_tw, vst_col_dit8_tw},
    {vst_row_fwd_head4, vst_row_fwd_head8},
    {vst_row_fwd_tail4, vst_row_fwd_tail8},
    {vst_row_sqr_head4, vst_row_sqr_head8},
    {vst_row_mul_head4, vst_row_mul_head8},
    {vst_row_inv_tail4, vst_row_inv_tail8},
    {vst_row_fwd4, vst_row_fwd8},
    {vst_row_sqr_inv4, vst_row_sqr_inv8},
    {vst_row_mul_inv4, vst_row_mul_inv8},
    {vst_col_fwd_head4, vst_col_fwd_head8},
    {vst_col_fwd_head4_tw, vst_col_fwd_head8_tw},
    {vst_col_inv_tail4, vst_col_inv_tail8},
    {vst_col_inv_tail4_tw, vst_col_inv_tail8_tw},
    {vst_col_fwd_tail4, vst_col_fwd_tail8},
    {vst_col_inv_head4, vst_col_inv_head8},
    {vst_col_fwd4, vst_col_fwd8},
    {vst_col_inv4, vst_col_inv8},
    {{vst_in_cyc_head4, vst_in_cyc_head8}, {vst_in_neg_head4, vst_in_neg_head8}},
    {{vst_in_cyc_head4_tw, vst_in_cyc_head8_tw}, {vst_in_neg_head4_tw, vst_in_neg_head8_tw}},
    {{vst_out_cyc_tail4, vst_out_cyc_tail8}, {vst_out_neg_tail4, vst_out_neg_tail8}},
    {{vst_out_cyc_tail4_tw, vst_out_cyc_tail8_tw}, {vst_out_neg_tail4_tw, vst_out_neg_tail8_tw}},
    {{vst_in_cyc4, vst_in_cyc8}, {vst_in_neg4, vst_in_neg8}},
    {{vst_out_cyc4, vst_out_cyc8}, {vst_out_neg4, vst_out_neg8}},
    vst_pack,
    vst_unpack,
    vst_walk_dif,
    vst_walk_dit,
    vst_weight,
    vst_scale,
    vst_residues,
    vst_crt_pieces,
    vst_twrows_fill,
    vst_power_chains,
};

}  // namespace nb::NB_KERNEL_NS
