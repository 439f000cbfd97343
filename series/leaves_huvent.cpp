// Leaf of Huvent's series of Catalan's constant, one term k: Q = D(k), the product of the squared
// linear factors, and P = H(k) 2^(-6k), the degree-16 numerator with the geometric factor kept in
// P's exponent.
#include "series/leaf_words.h"
#include "series/leaves.h"

namespace {

constexpr int64_t kHuventH[17] = {4636372233093120,  37721048963088384, 140614334152704000, 318025249742389248,
                                  486920573914447872, 532937589964406784, 428868733241327616, 256653109156773888,
                                  113872382317283328, 36670081182465024, 8098743309464448,  1029713994232704,
                                  5572409156528,      -24153149527360,   -4419704161120,    -360406957080,
                                  -11728430425};

void store_exact(ExactFloatR& x, const LeafNum& v) {
    x.T = x.base;
    for (uint64_t i = 0; i < v.n; ++i) x.T[i] = v.w[i];
    x.L = nb_words::strip_top_zeros(v.w, v.n);
    x.exp = 0;
    x.hash = nb_m61::hash_words(x.T, x.L);
}

}  // namespace

void Catalan_Huvent_BSR_End(ExactFloatR& P, ExactFloatR& Q, uint64_t, uint64_t b) {
    const uint64_t k = b;
    P.require("Catalan_Huvent_BSR_End()", 18);
    Q.require("Catalan_Huvent_BSR_End()", 18);
    LeafNum d(2 * k + 1);
    d.mul(2 * k + 1);
    for (uint64_t f : {4 * k + 1, 4 * k + 3, 6 * k + 1, 6 * k + 5, 12 * k + 1, 12 * k + 5, 12 * k + 7, 12 * k + 11})
        d.mul(f).mul(f);
    store_exact(Q, d);
    LeafNum h(static_cast<uint64_t>(kHuventH[0]));
    for (int i = 1; i < 17; ++i) h.mul(k).add_signed(kHuventH[i]);
    store_exact(P, h);
    P.mp2(-6 * static_cast<int64_t>(k));
}
