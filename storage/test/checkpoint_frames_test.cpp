// The step protocol over a swap space in memory: records written at a boundary come back in order with
// their words after a reload, a record the next step does not keep loses its file only once the next
// checkpoint is on disk, and a failed write keeps the previous checkpoint and every number it names.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/file.h"
#include "runtime/test_support/work_dir.h"
#include "storage/checkpoint.h"
#include "storage/swap_float.h"
#include "storage/test/support/ram_swap.h"

namespace {

const char* kFile = "numbrook Checkpoint File.txt";

std::string file_bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SwapFloat number(RamSwapDescriptor& d, uint64_t seed, uint64_t L, int64_t exp, uint8_t sign) {
    std::vector<uint64_t> w(L);
    for (uint64_t i = 0; i < L; i++) w[i] = test_pattern_u64(seed + i);
    return SwapFloat::create_from_words(&d, nullptr, w.data(), L, exp, sign, L + 3);
}

std::vector<uint64_t> words_of(const SwapFloat& x) {
    std::vector<uint64_t> w(x.L);
    x.read_range(w.data(), x.exp, x.L);
    return w;
}

// Opens the checkpoint's file names: fopen fails while `fail` is set.
class FailingOpen : public FileLayer {
public:
    bool fail = false;
    std::FILE* open(const std::string& path, const char* mode) override {
        if (fail) {
            errno = ENOSPC;
            return nullptr;
        }
        return std::fopen(path.c_str(), mode);
    }
    int rename(const std::string& from, const std::string& to) override { return std::rename(from.c_str(), to.c_str()); }
};

}  // namespace

using CheckpointFramesTest = WorkDirTest;

TEST_F(CheckpointFramesTest, RecordsComeBackInOrderWithTheirWords) {
    RamSwapDescriptor d;
    std::vector<uint64_t> a_words, b_words;
    std::wstring a_file, b_file;
    {
        Checkpoint cp(false);
        uint64_t step = 9;
        nbg_CPR_frame* f = cp.push_frame(L"f()", step, 2);
        EXPECT_EQ(step, 0u);
        f->next_step(1);
        SwapFloat a = number(d, 1, 40, -37, 1), b = number(d, 100, 3, 5, 0);
        a_words = words_of(a);
        b_words = words_of(b);
        a_file = f->save_GFP(L"A", 0, a)->file;
        uint64_t term = 7;
        f->record_index(L"Term:", term, 0, 100);
        b_file = f->save_GFP(L"B", 3, b)->file;
        EXPECT_EQ(a.L, 0u);  // moved into the record
        cp.write();
        EXPECT_TRUE(d.exists(a_file) && d.exists(b_file));
    }
    EXPECT_EQ(a_file, L"nbr_checkpoint1_0_A.nsf");
    EXPECT_EQ(b_file, L"nbr_checkpoint1_3_B.nsf");
    EXPECT_TRUE(d.exists(a_file) && d.exists(b_file));  // destroying the checkpoint keeps them
    end_process(d);

    Checkpoint cp(true);
    cp.checkpoint_id = 1;  // as the session restores it
    uint64_t step = 0;
    nbg_CPR_frame* f = cp.resume_frame(L"f()", step, 2, 1);
    EXPECT_EQ(step, 1u);
    EXPECT_TRUE(f->loading);
    f->next_step(1);  // a replayed boundary starts nothing
    EXPECT_EQ(cp.checkpoint_id, 1u);
    const SwapFloat* a = f->process_GFP_loading(&d);
    uint64_t term = 0;
    f->record_index(L"Term:", term, 0, 100);
    const SwapFloat* b = f->process_GFP_loading(&d);
    EXPECT_EQ(term, 7u);
    EXPECT_EQ(words_of(*a), a_words);
    EXPECT_EQ(words_of(*b), b_words);
    EXPECT_EQ(a->exp, -37);
    EXPECT_EQ(b->exp, 5);
    EXPECT_EQ(b->sign, 0);
    EXPECT_EQ(cp.pool.size(), 2u);
    EXPECT_TRUE(cp.at_top());

    // The next live boundary drops both: once written, their files go.
    f->loading = 0;
    f->next_step(2);
    EXPECT_EQ(cp.checkpoint_id, 2u);
    cp.write();
    EXPECT_FALSE(d.exists(a_file) || d.exists(b_file));
    cp.clear();
    EXPECT_FALSE(std::ifstream(kFile).good());
}

TEST_F(CheckpointFramesTest, SupersededNumbersGoOnlyAfterTheNextCheckpointIsWritten) {
    RamSwapDescriptor d;
    FailingOpen layer;
    Checkpoint cp(false);
    uint64_t step = 0;
    nbg_CPR_frame* f = cp.push_frame(L"g()", step, 0);
    f->next_step(1);
    SwapFloat a = number(d, 1, 8, 0, 1), b = number(d, 50, 8, 0, 1);
    SwapFloat* kept = f->save_GFP(L"A", 0, a);
    f->save_GFP(L"B", 0, b);
    cp.write();
    const std::string first = file_bytes(kFile);

    // Step 2 keeps A under its name and drops B; a write that fails leaves the step-1 state whole.
    f->next_step(2);
    EXPECT_EQ(f->process_GFP_running(kept)->file, L"nbr_checkpoint1_0_A.nsf");
    SwapFloat c = number(d, 9, 4, 0, 1);
    f->save_GFP(L"C", 0, c);
    layer.fail = true;
    FileLayer* previous = set_file_layer(&layer);
    EXPECT_ANY_THROW(cp.write());
    set_file_layer(previous);
    EXPECT_EQ(file_bytes(kFile), first);
    EXPECT_TRUE(d.exists(L"nbr_checkpoint1_0_B.nsf"));
    EXPECT_FALSE(std::ifstream("numbrook Checkpoint File (new).txt").good());

    cp.write();
    EXPECT_TRUE(d.exists(L"nbr_checkpoint1_0_A.nsf"));
    EXPECT_FALSE(d.exists(L"nbr_checkpoint1_0_B.nsf"));
    EXPECT_TRUE(d.exists(L"nbr_checkpoint2_0_C.nsf"));

    // Clearing releases every record, then the file.
    cp.pop_frame();
    cp.clear();
    EXPECT_TRUE(d.store.empty());
    EXPECT_FALSE(std::ifstream(kFile).good());
}

TEST_F(CheckpointFramesTest, ProtocolErrorsOfTheCallerThrow) {
    RamSwapDescriptor d;
    Checkpoint cp(false);
    uint64_t step = 0;
    nbg_CPR_frame* f = cp.push_frame(L"h()", step, 0);
    f->next_step(1);
    SwapFloat a = number(d, 1, 4, 0, 1), b = number(d, 2, 4, 0, 1);
    f->save_GFP(L"A", 0, a);
    EXPECT_ANY_THROW(f->save_GFP(L"A", 0, b));  // the same name and index twice in one step
    SwapFloat loose = number(d, 3, 4, 0, 1);
    loose.file = L"nbr_checkpoint0_0_X.nsf";
    EXPECT_ANY_THROW(f->process_GFP_running(&loose));  // never recorded: not in the pool
}
