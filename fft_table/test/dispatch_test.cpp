// The dispatchers: which size parameters a twiddle set serves, and the fatal end of those it does not.
#include <gtest/gtest.h>

#include <vector>

#include "fft_table/test/forms_support.h"
#include "fft_table/tfft_dispatch.h"
#include "fft_table/tfft_size_table.h"
#include "runtime/test_support/work_dir.h"

namespace {

using namespace tfft_test;

// A header whose blocks claim these level counts (the passes are not reached when the check fails).
tfft_twiddle_header_t header_with(int L1, int L3, int L5) {
    tfft_twiddle_header_t h{};
    h.odd[0].levels = L1;
    h.odd[1].levels = L3;
    h.odd[2].levels = L5;
    return h;
}

void run_forward(const TfftForm& f, int a, const tfft_twiddle_header_t* h) {
    std::vector<uint32_t> pieces(1024);
    std::vector<double> T(1024);
    tfft_forward(f, pieces.data(), T.data(), a, false, h);
}

struct Fatal {
    int a, L1, L3, L5, lanes;
    const char* why;
};

TEST(TfftDispatchDeathTest, UncoveredSizeParametersEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Fatal cases[] = {
        {28, 7, 5, 4, 2, "2^7 points with L1 = 7"},
        {20, 12, 12, 12, 2, "2^5 points: below the smallest transform"},
        {26, 12, 12, 12, 2, "3·2^5 points"},
        {29, 12, 12, 12, 2, "5·2^5 points"},
        {27, 12, 12, 12, 2, "odd factor 7"},
        {30, 7, 6, 7, 2, "3·2^6 points need L3 >= 7"},
        {33, 7, 7, 6, 2, "5·2^6 points need L5 >= 7"},
        {33, 4, 7, 7, 2, "5·2^6 points need L1 >= 5"},
        {30, 12, 12, 12, 4, "the four-lane layout starts odd factors at 3·2^7"},
    };
    // A set reserved for a = 45 stops at the next size of each odd factor.
    LayoutSet set(45, 2);
    for (int a : {48, 46, 49}) {
        EXPECT_EXIT((console_on_stderr(), run_forward(portable_form_of(2), a, set.header())),
                    ::testing::ExitedWithCode(1), "Invalid Function Parameters:")
            << "a " << a;
    }
    for (const Fatal& c : cases) {
        const tfft_twiddle_header_t h = header_with(c.L1, c.L3, c.L5);
        const TfftForm& f = portable_form_of(c.lanes);
        EXPECT_EXIT((console_on_stderr(), run_forward(f, c.a, &h)), ::testing::ExitedWithCode(1),
                    "Invalid Function Parameters:")
            << c.why;
    }
}

// The covered cases run: each class at its smallest k with the smallest twiddle set that serves it,
// and every size parameter up to the one a set was reserved for.
TEST(TfftDispatch, ASetServesEverySizeParameterUpToItsReservation) {
    for (int lanes : {2, 4}) {
        LayoutSet set(45, lanes);
        const tfft_twiddle_header_t* h = set.header();
        for (int a = 24; a <= 45; a++) {
            const tfft_size_t s = tfft_decode_size_param(a);
            if (s.odd == 7 || (s.odd != 1 && s.k < (lanes == 4 ? 7 : 6))) continue;
            const TfftForm& f = portable_form_of(lanes);
            std::vector<uint32_t> pieces(s.points), back(s.points);
            for (uint64_t i = 0; i < s.points; i++) pieces[i] = uint32_t(i * 7919 % 4096);
            Buf T(s.points);
            tfft_forward(f, pieces.data(), T.data(), a, false, h);
            tfft_inverse(f, back.data(), T.data(), nullptr, a, 12, 0, false, h);
            EXPECT_EQ(back, pieces) << "a " << a;
        }
    }
}

}  // namespace
