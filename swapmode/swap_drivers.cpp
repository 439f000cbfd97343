#include "swapmode/swap_drivers.h"

#include <typeinfo>

#include "constants/constant_classes.h"
#include "swapmode/drivers_sqrt_S.h"

namespace {

using Run = void (*)(const nbr_Constant& constant, uint32_t index, ComputeSession& session);

struct Row {
    const std::type_info& type;  // the exact class: derived classes have rows of their own
    Run run;
};

const Row kRows[] = {
    {typeid(nbr_Sqrt), [](const nbr_Constant&, uint32_t, ComputeSession& s) { nbf_Sqrt_S(s); }},
    {typeid(nbr_GoldenRatio), [](const nbr_Constant&, uint32_t, ComputeSession& s) { nbf_GoldenRatio_S(s); }},
};

void run_S(const nbr_Constant& constant, uint32_t index, ComputeSession& session) {
    for (const Row& row : kRows)
        if (typeid(constant) == row.type) return row.run(constant, index, session);
    constant_not_available(constant.short_name() + " (swap mode)");
}

}  // namespace

void register_swap_drivers() { set_swap_mode_entry(run_S); }
