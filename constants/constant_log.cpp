// Log(n): the class that carries the two Machin-like formulas; its computation comes with the other
// series constants.
#include "constants/constant_registry.h"

namespace {

class nbr_Log : public nbr_Constant {
public:
    explicit nbr_Log(uint64_t n) {
        algorithm_count = 2;
        param = n;
    }
    std::string short_name() const override { return "Log(" + std::to_string(param) + ")"; }
    std::string algorithm_short_name(uint32_t index, uint64_t) const override {
        if (index == 0) return "Machin 1";
        if (index == 1) return "Machin 2";
        return "";
    }
    bool get_memory_B(uint32_t i, uint64_t p, uint64_t d, uint64_t t, uint64_t* b) const override {
        return p == 0 ? i < 2 : nbr_Constant::get_memory_B(i, p, d, t, b);
    }
    bool get_memory_S(uint32_t i, uint64_t p, uint64_t d, uint64_t ml, uint64_t io, uint64_t t, uint64_t* m,
                      uint64_t* k) const override {
        return p == 0 ? i < 2 : nbr_Constant::get_memory_S(i, p, d, ml, io, t, m, k);
    }
    void run_B(uint32_t, ComputeSession&) const override { constant_not_available(short_name()); }
    void run_S(uint32_t, ComputeSession&) const override { constant_not_available(short_name()); }
};

}  // namespace

nbr_Constant* new_log_constant(uint64_t n, uint64_t) { return new nbr_Log(n); }
