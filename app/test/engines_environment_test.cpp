// The tests of this program compute through the multiplication descriptors: the transform engines are
// registered once for the whole test program, as a program's entry does.
#include <gtest/gtest.h>

#include "fft/fft_transform.h"
#include "fft_table/tfft_transform.h"
#include "hnt/hnt_transform.h"
#include "vst/vst_transform.h"

namespace {

class TransformEngines : public ::testing::Environment {
public:
    void SetUp() override {
        register_fft_engines();
        register_table_fft_engines();
        register_vst_engines();
        register_hnt_engines();
    }
};

[[maybe_unused]] ::testing::Environment* const kEngines = ::testing::AddGlobalTestEnvironment(new TransformEngines);

}  // namespace
