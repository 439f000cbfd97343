// Slot 5 of the P/Q/R series classes: each class evaluates its short ranges with its own leaf.
#include "series/leaves.h"

// Expands to a whole member definition that passes its arguments on in the same order, with the
// series object first, so a leaf named here must take that object as its first parameter.
#define NB_LEAF_SLOT(Class, Leaf)                                                                             \
    void Class::BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a, \
                        uint64_t b) const {                                                                   \
        Leaf(*this, P, Q, R, T1, T2, a, b);                                                                   \
    }

NB_LEAF_SLOT(Series_ArcCoth, ArcCoth_BSR_End)
NB_LEAF_SLOT(Series_Zeta3_AZ2, Zeta3_AZ2_BSR_End)
NB_LEAF_SLOT(Series_Zeta3_AZ1, Zeta3_AZ1_BSR_End1)
NB_LEAF_SLOT(Series_Catalan_Lupas, Catalan_Lupas_BSR_End1)
NB_LEAF_SLOT(Series_ArcSinlemn, ArcSinlemn_BSR_End1)
NB_LEAF_SLOT(Series_EulerGamma_BM_C, EulerGamma_BM_C_BSR_End1)

#undef NB_LEAF_SLOT

void Series_Catalan_Huvent::BSR_End(ExactFloatR& P, ExactFloatR& Q, ExactFloatR&, uint64_t a, uint64_t b) const {
    // R stays untouched, which is why its parameter is unnamed, and the leaf sees only the outputs
    // and the range, not the series object.
    Catalan_Huvent_BSR_End(P, Q, a, b);
}
