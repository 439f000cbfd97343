// The swap-mode output stage on Pi's words from the in-memory driver: with the upper conversion levels on
// swap, the digits known from outside this program, their hash, and the same files as the in-memory stage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "constants/driver_context.h"
#include "constants/pi_driver.h"
#include "constants/test/support/pi_fixture.h"
#include "radix/cbr_plan_swap.h"
#include "radix/output_stage.h"
#include "radix/swap_digits.h"
#include "radix/test/support/swap_fixture.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"
#include "series/series_classes.h"

using namespace swap_radix_test;

namespace {

TEST(SwapStagePi, KnownDigits) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    // With 50000 digits this gives 41524 + 1 = 41525 hexadecimal digits, so p = 2595 + 2 = 2597
    // words, precise beyond both dec and hex.
    const uint64_t dec = 49000, hex = 40000, p = (uint64_t(50000 * 0.8304820237218407) + 1) / 16 + 2;
    const DriverContext ctx{tables().get(), p, 4, nullptr, nullptr, nullptr};
    Series_Pi_Chudnovsky chud;
    BigFloat pi;
    {
        Console::ScopedCapture quiet;
        compute_pi_B(pi, ctx, chud, kChudnovskyFormula, false);
    }
    ASSERT_EQ(pi.top(), 1);
    // The hexadecimal check below relies on this: it drops the top word and passes the integer
    // part as a literal 3.
    ASSERT_EQ(pi.T[pi.L - 1], 3u);
    RamSwapDescriptor d;
    d.set_minIO(4096);
    SwapFloat x = SwapFloat::create_from_BigFloat(&d, L"nbr_x.sf", pi);
    // Here m = 2578 + 3 = 2581.
    const uint64_t m = dec / 19 + 3, memory = least_memory(m, 4096, 4);
    {
        // This plan is built only to prove that the memory limit forces levels onto swap; the
        // stages below are not given it.
        auto plan = std::make_unique<CBRv2_swap_ap_t>();
        CBR_plan_init_S(plan.get(), nullptr, kR, m, memory - cbr_swap_fixed_bytes(), 4096, 4);
        EXPECT_LT(plan->mem_levels, plan->total_levels) << "the upper levels must run on swap";
    }
    Stage swap(temp_dir("pi_s"), &d, dec, hex, memory), mem(temp_dir("pi_m"), nullptr, dec, hex, 0);
    swap.s.threads = mem.s.threads = 4;
    Console::ScopedCapture out;
    write_hex_digits_S(swap.s, x);
    convert_and_write_dec_S(swap.s, x);
    write_hex_digits_B(mem.s, pi);
    convert_and_write_dec_B(mem.s, pi);
    // The table's entry at position 1 starts right after the point, so the integer part is put in
    // front.
    const std::string known = "3." + pi_fixture::known_digits().at(1).substr(0, dec);
    EXPECT_EQ(swap.text("Dec"), known);
    EXPECT_EQ(swap.digits.binary_hash, decimal_hash(known));
    EXPECT_EQ(swap.text("Hex"), hex_text(std::vector<uint64_t>(pi.T, pi.T + pi.L - 1), 3, hex));
    EXPECT_EQ(files_of(swap.dir), files_of(mem.dir));
    // Skipping "3." and 48900 digits leaves the last 100 of the 49000.
    EXPECT_EQ(std::string(swap.digits.last_digits), known.substr(2 + 48900));
    // x is still alive, so its file alone may remain; a second entry would be a leftover of the
    // conversion.
    EXPECT_EQ(d.store.size(), 1u);
    free_words(pi);
}

}  // namespace
