// The check value a checkpoint entry keeps of a saved number's words, and the resume that verifies it:
// words changed on disk after the save end the resume naming the number and its file, whether the change
// is in the top, the middle or the short lowest chunk of the streaming pass, or in the stored length.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/strings.h"
#include "runtime/test_support/work_dir.h"
#include "storage/checkpoint.h"
#include "storage/swap_float.h"
#include "storage/test/support/checkpoint_units.h"
#include "storage/test/support/ram_swap.h"
#include "storage/test/support/swap_words.h"

namespace {

const char* kFile = "numbrook Checkpoint File.txt";

// Longer than half of the check's 4 MiB buffer: the pass reads a full top chunk and a short lowest one.
constexpr uint64_t kChunk = uint64_t(1) << 18;
constexpr uint64_t kLong = kChunk + 5;

std::vector<uint64_t> pattern(uint64_t seed, uint64_t L) {
    std::vector<uint64_t> w(L);
    for (uint64_t i = 0; i < L; i++) w[i] = test_pattern_u64(seed + i);
    return w;
}

// The number's words below a leading word 1, by 128-bit remainders.
uint64_t independent_check(std::vector<uint64_t> words) {
    words.push_back(1);
    return swap_test::residue(words, swap_test::radix64());
}

// A stopped run's checkpoint: frame "f()" at step 1 keeping A (kLong words) and B (3 words). Returns
// the record names; the store keeps the files as a process end leaves them.
std::vector<std::wstring> save_two(RamSwapDescriptor& d) {
    std::vector<std::wstring> names;
    {
        Checkpoint cp(false);
        uint64_t step = 0;
        nbg_CPR_frame* f = cp.push_frame(L"f()", step, 0);
        f->next_step(1);
        const std::vector<uint64_t> a = pattern(1, kLong), b = pattern(9, 3);
        SwapFloat x = SwapFloat::create_from_words(&d, nullptr, a.data(), a.size(), -7, 1, kLong + 2);
        SwapFloat y = SwapFloat::create_from_words(&d, nullptr, b.data(), b.size(), 4, 0, 5);
        names.push_back(f->save_GFP(L"A", 0, x)->file);
        names.push_back(f->save_GFP(L"B", 2, y)->file);
        cp.write();
    }
    end_process(d);
    return names;
}

// The resume of that checkpoint: both records loaded.
void resume(RamSwapDescriptor& d) {
    console_on_stderr();
    Checkpoint cp(true);
    cp.checkpoint_id = 1;
    uint64_t step = 0;
    nbg_CPR_frame* f = cp.resume_frame(L"f()", step, 0, 1);
    f->process_GFP_loading(&d);
    f->process_GFP_loading(&d);
    std::exit(0);
}

void put_word(RamSwapDescriptor& d, const std::wstring& name, uint64_t index, uint64_t word) {
    std::memcpy(d.store.at(name)->data() + 8 * index, &word, 8);
}
uint64_t get_word(RamSwapDescriptor& d, const std::wstring& name, uint64_t index) {
    uint64_t word;
    std::memcpy(&word, d.store.at(name)->data() + 8 * index, 8);
    return word;
}

// The checkpoint text with one piece replaced and its hash line made to match again.
void rewrite_checkpoint(const std::wstring& find, const std::wstring& replace) {
    std::wstring text = checkpoint_units::from_bytes(checkpoint_units::file_bytes(kFile));
    const std::size_t at = text.find(find);
    ASSERT_NE(at, std::wstring::npos) << w_to_a_direct(find);
    text.replace(at, find.size(), replace);
    const std::wstring marker = L"\r\n** End Stack Frames **\r\n\r\n";
    const std::size_t end = text.find(marker) + marker.size();
    text = text.substr(0, end) + L"Hash:\t" + a_to_w_direct(checkpoint_hash(text.c_str(), end)) + L"\r\n";
    std::ofstream(kFile, std::ios::binary | std::ios::trunc) << checkpoint_units::to_bytes(text);
}

}  // namespace

using SavedWordsCheckTest = WorkDirTest;

TEST_F(SavedWordsCheckTest, EntriesCarryTheHashOfTheWordsBelowALeadingOne) {
    RamSwapDescriptor d;
    const std::vector<std::wstring> names = save_two(d);
    const std::wstring text = checkpoint_units::from_bytes(checkpoint_units::file_bytes(kFile));
    const struct {
        std::wstring name;
        std::vector<uint64_t> words;
    } rows[] = {{names[0], pattern(1, kLong)}, {names[1], pattern(9, 3)}};
    for (const auto& row : rows) {
        const std::size_t entry = text.find(row.name + L"\r\n");
        ASSERT_NE(entry, std::wstring::npos);
        const std::size_t line = text.find(L"    hash:\t", entry);
        ASSERT_NE(line, std::wstring::npos);
        EXPECT_EQ(text.substr(line + 10, text.find(L"\r\n", line) - line - 10),
                  std::to_wstring(independent_check(row.words)))
            << w_to_a_direct(row.name);
    }
    // A number of no words: the leading word alone.
    SwapFloat zero = SwapFloat::create_zero(&d, nullptr);
    EXPECT_EQ(saved_words_check(zero), 1u);
}

using SavedWordsCheckDeathTest = SavedWordsCheckTest;

// The saves start the streaming pass's worker threads, which a forked child would not have: every
// death test here runs in a fresh process.
TEST_F(SavedWordsCheckDeathTest, ChangedWordsOrLengthEndTheResumeNamingTheNumberAndItsFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* what;
        int record;          // 0: A, 1: B
        int64_t word;        // index of the word changed (-1: none)
        uint64_t value_xor;  // the change
        bool longer;         // the stored L one larger, the word above set to zero
    };
    const Row rows[] = {
        {"the top word", 0, int64_t(kLong - 1), uint64_t(1) << 63, false},
        {"a word in the full top chunk", 0, int64_t(kLong / 2), 0x10, false},
        {"the lowest word, in the short last chunk", 0, 0, 1, false},
        {"one bit of a short number", 1, 1, uint64_t(1) << 20, false},
        {"a zero word added on top through the stored length", 0, -1, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RamSwapDescriptor d;
        const std::vector<std::wstring> names = save_two(d);
        const std::wstring& name = names[row.record];
        if (row.word >= 0) put_word(d, name, uint64_t(row.word), get_word(d, name, uint64_t(row.word)) ^ row.value_xor);
        if (row.longer) {
            put_word(d, name, kLong, 0);
            rewrite_checkpoint(L"    L   :\t" + std::to_wstring(kLong), L"    L   :\t" + std::to_wstring(kLong + 1));
        }
        const std::string record = row.record == 0 ? "A" : "B";
        EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(1),
                    "The saved number " + record + " of f\\(\\) in the file " + w_to_a_direct(name) +
                        " has changed since it was saved");
    }
    // Untouched, the same records load.
    RamSwapDescriptor d;
    save_two(d);
    EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(0), "");
}

TEST_F(SavedWordsCheckDeathTest, AnEntryWithoutCheckValueIsAnotherBuildsCheckpoint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RamSwapDescriptor d;
    const std::vector<std::wstring> names = save_two(d);
    const std::wstring text = checkpoint_units::from_bytes(checkpoint_units::file_bytes(kFile));
    const std::size_t line = text.find(L"    hash:\t", text.find(names[0] + L"\r\n"));
    ASSERT_NE(line, std::wstring::npos);
    rewrite_checkpoint(text.substr(line, text.find(L"\r\n", line) + 2 - line), L"");
    EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(1), "Cannot resume computation. The version does not match.");
}
