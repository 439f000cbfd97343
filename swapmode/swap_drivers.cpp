/*
 * Dispatches a swap-mode run by the constant's dynamic type. run_S looks for the row of that type
 * and calls its function, which turns the algorithm index into a driver call with its series and
 * parameters. Nothing here takes effect until register_swap_drivers has installed run_S.
 */
#include "swapmode/swap_drivers.h"

#include <memory>
#include <typeinfo>

#include "constants/constant_classes.h"
#include "constants/series_classes.h"
#include "runtime/fatal.h"
#include "swapmode/drivers_e_S.h"
#include "swapmode/drivers_gamma_S.h"
#include "swapmode/drivers_pi_S.h"
#include "swapmode/drivers_series_S.h"
#include "swapmode/drivers_sqrt_S.h"

namespace {

using Run = void (*)(const nbr_Constant& constant, uint32_t index, ComputeSession& session);

struct Row {
    // A reference, since type_info cannot be copied; the object it names lives until the program
    // ends.
    const std::type_info& type;  // the exact class: derived classes have rows of their own
    Run run;
};

// The square root, golden ratio and ArcCoth rows ignore the index, while Pi and Euler's constant
// pass it on to a dispatcher of their own. The lambdas capture nothing, which lets them convert to
// plain function pointers.
const Row kRows[] = {
    {typeid(nbr_Sqrt), [](const nbr_Constant&, uint32_t, ComputeSession& s) { nbf_Sqrt_S(s); }},
    {typeid(nbr_GoldenRatio), [](const nbr_Constant&, uint32_t, ComputeSession& s) { nbf_GoldenRatio_S(s); }},
    {typeid(nbr_Pi), [](const nbr_Constant&, uint32_t i, ComputeSession& s) { run_pi_S(i, s); }},
    {typeid(nbr_E),
     [](const nbr_Constant&, uint32_t i, ComputeSession& s) {
         if (i > 1) fatal_invalid_parameters();
         nbf_E_Taylor_S(s, i == 1);
     }},
    {typeid(nbr_ArcCoth), [](const nbr_Constant&, uint32_t, ComputeSession& s) { nbf_ArcCoth_S(s); }},
    {typeid(nbr_Log),
     [](const nbr_Constant& c, uint32_t i, ComputeSession& s) {
         // Must come before the array access below, which uses the index unchecked.
         if (i > 1) fatal_invalid_parameters();
         // The cast holds because this row is reached only when the object's exact type is
         // nbr_Log.
         nbf_Log_Machin_S(s, static_cast<const nbr_Log&>(c).formula[i]);
     }},
    {typeid(nbr_Zeta3),
     [](const nbr_Constant&, uint32_t i, ComputeSession& s) {
         if (i == 0)
             nbf_Constant_SS_P2B3_Type0(s, Series_Zeta3_AZ2(), 12463, 10368);
         else if (i == 1)
             nbf_Constant_SS_P2B3_Type0(s, Series_Zeta3_AZ1(), 77, 64);
         else
             fatal_invalid_parameters();
     }},
    {typeid(nbr_Catalan),
     [](const nbr_Constant&, uint32_t i, ComputeSession& s) {
         if (i == 0)
             nbf_Constant_SS_P2B3_Type0(s, Series_Catalan_Lupas(), 19, 18);
         else if (i == 1)
             nbf_Catalan_Huvent_S(s);
         else
             fatal_invalid_parameters();
     }},
    {typeid(nbr_Lemniscate),
     [](const nbr_Constant&, uint32_t i, ComputeSession& s) {
         if (i > 1) fatal_invalid_parameters();
         const bool sebah = i == 1;
         // Index 0 builds the series from (1, 2) and (7, 23), index 1 from (2, 3) and (7, 137).
         // Both objects stay alive until the driver returns.
         const auto first = std::make_unique<Series_ArcSinlemn>(sebah ? 2 : 1, sebah ? 3 : 2);
         const auto second = std::make_unique<Series_ArcSinlemn>(7, sebah ? 137 : 23);
         nbf_Lemniscate(s, *first, *second, sebah);
     }},
    {typeid(nbr_EulerGamma),
     [](const nbr_Constant& c, uint32_t i, ComputeSession& s) { run_euler_gamma_S(c.k, i, s); }},
    {typeid(nbr_EulerGamma_Override),
     [](const nbr_Constant& c, uint32_t i, ComputeSession& s) { run_euler_gamma_S(c.k, i, s); }},
};

// Types are compared for equality, so at most one row can match and the order of the rows does not
// matter.
void run_S(const nbr_Constant& constant, uint32_t index, ComputeSession& session) {
    for (const Row& row : kRows)
        if (typeid(constant) == row.type) return row.run(constant, index, session);
    constant_not_available(constant.short_name() + " (swap mode)");
}

}  // namespace

void register_swap_drivers() { set_swap_mode_entry(run_S); }
