// The check value a checkpoint entry keeps of a saved number's words, and the resume that verifies it:
// words changed on disk after the save end the resume naming the number and its file, and restoring them
// resumes. The table holds the changes a residue of the words modulo 2^61-1 cannot see (2^64 = 8 there,
// so word weights repeat every 61 words and bit weights every 61 bits) beside the plain ones: single words
// at either end and in either chunk of the streaming pass, zeroed blocks, records exchanged or taken from
// another run, and the stored length.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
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
constexpr uint64_t kBlockWords = 512;  // 4 KiB
constexpr uint64_t kM61 = swap_test::kM61;

std::vector<uint64_t> pattern(uint64_t seed, uint64_t L) {
    std::vector<uint64_t> w(L);
    for (uint64_t i = 0; i < L; i++) w[i] = test_pattern_u64(seed + i);
    return w;
}

// The three numbers a stopped run keeps: A and C of one size, B short. `run` tells two runs apart.
struct Saved {
    const wchar_t* name;
    uint64_t n, seed, L;
};
std::vector<Saved> saved_numbers(uint64_t run) {
    return {{L"A", 0, 1 + run, kLong}, {L"B", 2, 9 + run, 3}, {L"C", 4, 7 * kLong + run, kLong}};
}

// The words as 32-bit halves, lowest first.
std::vector<uint32_t> halves(const std::vector<uint64_t>& words) {
    std::vector<uint32_t> h;
    for (uint64_t w : words) {
        h.push_back(uint32_t(w));
        h.push_back(uint32_t(w >> 32));
    }
    return h;
}

// The polynomial of the halves under a leading 1 in `base`, by 128-bit remainders.
uint64_t independent_check(const std::vector<uint64_t>& words, uint64_t base) {
    std::vector<uint32_t> h = halves(words);
    h.push_back(1);
    return swap_test::residue(h, base);
}

// The residue of the words under a leading word 1: the check value of earlier builds.
uint64_t plain_residue(std::vector<uint64_t> words) {
    words.push_back(1);
    return swap_test::residue(words, swap_test::radix64());
}

// A stopped run's checkpoint: frame "f()" at step 1 keeping A, B and C. Returns the record names; the store
// keeps the files as a process end leaves them.
std::vector<std::wstring> save_three(RamSwapDescriptor& d, uint64_t run = 0) {
    std::vector<std::wstring> names;
    {
        Checkpoint cp(false);
        uint64_t step = 0;
        nbg_CPR_frame* f = cp.push_frame(L"f()", step, 0);
        f->next_step(1);
        for (const Saved& s : saved_numbers(run)) {
            const std::vector<uint64_t> w = pattern(s.seed, s.L);
            SwapFloat x = SwapFloat::create_from_words(&d, nullptr, w.data(), w.size(), -7, 1, s.L + 2);
            names.push_back(f->save_GFP(s.name, s.n, x)->file);
        }
        cp.write();
    }
    end_process(d);
    return names;
}

// The resume of that checkpoint: every record loaded and its words read back. Ends with 0 when all of
// them are the words saved, 3 when a record loaded with other words.
void resume(RamSwapDescriptor& d) {
    console_on_stderr();
    Checkpoint cp(true);
    cp.checkpoint_id = 1;
    uint64_t step = 0;
    nbg_CPR_frame* f = cp.resume_frame(L"f()", step, 0, 1);
    bool same = true;
    for (const Saved& s : saved_numbers(0)) {
        const SwapFloat* x = f->process_GFP_loading(&d);
        std::vector<uint64_t> w(x->L);
        x->read_range(w.data(), x->exp, x->L);
        same = same && w == pattern(s.seed, s.L);
    }
    std::exit(same ? 0 : 3);
}

RamSwapDescriptor::Bytes& bytes(RamSwapDescriptor& d, const std::wstring& name) { return *d.store.at(name); }
std::vector<uint64_t> words_of(RamSwapDescriptor& d, const std::wstring& name, uint64_t L) {
    std::vector<uint64_t> w(L);
    std::memcpy(w.data(), bytes(d, name).data(), 8 * L);
    return w;
}
void put_word(RamSwapDescriptor& d, const std::wstring& name, uint64_t index, uint64_t word) {
    std::memcpy(bytes(d, name).data() + 8 * index, &word, 8);
}
uint64_t get_word(RamSwapDescriptor& d, const std::wstring& name, uint64_t index) {
    uint64_t word;
    std::memcpy(&word, bytes(d, name).data() + 8 * index, 8);
    return word;
}
// The first word at or above `from` that passes the test.
uint64_t find_word(RamSwapDescriptor& d, const std::wstring& name, uint64_t from,
                   const std::function<bool(uint64_t)>& test) {
    while (!test(get_word(d, name, from))) from++;
    return from;
}
void swap_blocks(RamSwapDescriptor& d, const std::wstring& name, uint64_t first, uint64_t second) {
    unsigned char* data = bytes(d, name).data();
    std::swap_ranges(data + 8 * kBlockWords * first, data + 8 * kBlockWords * (first + 1),
                     data + 8 * kBlockWords * second);
}

std::wstring checkpoint_text() { return checkpoint_units::from_bytes(checkpoint_units::file_bytes(kFile)); }

// The checkpoint text with one piece replaced and its hash line made to match again.
void rewrite_checkpoint(const std::wstring& find, const std::wstring& replace) {
    std::wstring text = checkpoint_text();
    const std::size_t at = text.find(find);
    ASSERT_NE(at, std::wstring::npos) << w_to_a_direct(find);
    text.replace(at, find.size(), replace);
    const std::wstring marker = L"\r\n** End Stack Frames **\r\n\r\n";
    const std::size_t end = text.find(marker) + marker.size();
    text = text.substr(0, end) + L"Hash:\t" + a_to_w_direct(checkpoint_hash(text.c_str(), end)) + L"\r\n";
    std::ofstream(kFile, std::ios::binary | std::ios::trunc) << checkpoint_units::to_bytes(text);
}

// A check line holding `text`.
std::wstring chk(const std::wstring& text) { return L"    chk :\t" + text + L"\r\n"; }

// The whole check line of a record's entry, "\r\n" included.
std::wstring check_line(const std::wstring& text, const std::wstring& name) {
    const std::size_t line = text.find(L"    chk :\t", text.find(name + L"\r\n"));
    if (line == std::wstring::npos) return L"";
    return text.substr(line, text.find(L"\r\n", line) + 2 - line);
}

}  // namespace

using SavedWordsCheckTest = WorkDirTest;

TEST_F(SavedWordsCheckTest, EntriesCarryTheBaseAndThePolynomialOfTheHalvesInIt) {
    RamSwapDescriptor d;
    const std::vector<std::wstring> names = save_three(d);
    const std::wstring text = checkpoint_text();
    std::set<uint64_t> bases;
    for (std::size_t i = 0; i < names.size(); i++) {
        const Saved s = saved_numbers(0)[i];
        const std::wstring line = check_line(text, names[i]);
        ASSERT_FALSE(line.empty()) << w_to_a_direct(names[i]);
        std::size_t at = 0;
        const uint64_t base = std::stoull(line.substr(10), &at);
        EXPECT_GE(base, 2u);
        EXPECT_LT(base, kM61);
        EXPECT_EQ(line.substr(10 + at), L" " + std::to_wstring(independent_check(pattern(s.seed, s.L), base)) + L"\r\n")
            << w_to_a_direct(names[i]);
        bases.insert(base);
    }
    // Drawn for each number.
    EXPECT_EQ(bases.size(), names.size());
    // A number of no words: the leading 1 alone, whatever the base.
    SwapFloat zero = SwapFloat::create_zero(&d, nullptr);
    EXPECT_EQ(saved_words_check(zero, 12345), 1u);
}

namespace {

using Names = std::vector<std::wstring>;

// A change to the records of a stopped run; `record` is the one the refusal names (0 A, 1 B).
struct Change {
    const char* id;
    int record;
    bool residue_blind;  // the residue of the words modulo 2^61-1 stays the same
    void (*change)(RamSwapDescriptor& d, const Names& n);
};

const Change kChanges[] = {
    {"Blocks10And71Exchanged_61BlocksApart", 0, true,
     [](RamSwapDescriptor& d, const Names& n) { swap_blocks(d, n[0], 10, 71); }},
    {"Words100And161Exchanged_61WordsApart", 0, true,
     [](RamSwapDescriptor& d, const Names& n) {
         const uint64_t a = get_word(d, n[0], 100);
         put_word(d, n[0], 100, get_word(d, n[0], 161));
         put_word(d, n[0], 161, a);
     }},
    {"Bit1SetAndBit62ClearedInOneWord", 0, true,
     [](RamSwapDescriptor& d, const Names& n) {
         const uint64_t up = uint64_t(1) << 1, down = uint64_t(1) << 62;
         const uint64_t i = find_word(d, n[0], kLong / 2, [&](uint64_t w) { return !(w & up) && (w & down); });
         put_word(d, n[0], i, get_word(d, n[0], i) + up - down);
     }},
    {"Bit63ClearedAndBit60OfTheWordAboveSet", 0, true,
     [](RamSwapDescriptor& d, const Names& n) {
         const uint64_t top = uint64_t(1) << 63, up = uint64_t(1) << 60;
         uint64_t i = 1000;
         while (!(get_word(d, n[0], i) & top) || (get_word(d, n[0], i + 1) & up)) i++;
         put_word(d, n[0], i, get_word(d, n[0], i) - top);
         put_word(d, n[0], i + 1, get_word(d, n[0], i + 1) + up);
     }},
    {"TwoToThe61MinusOneAddedToAWord", 0, true,
     [](RamSwapDescriptor& d, const Names& n) {
         const uint64_t i = find_word(d, n[0], 3 * kLong / 4, [](uint64_t w) { return w < ~kM61; });
         put_word(d, n[0], i, get_word(d, n[0], i) + kM61);
     }},
    {"A4KiBBlockZeroed", 0, false,
     [](RamSwapDescriptor& d, const Names& n) {
         std::memset(bytes(d, n[0]).data() + 8 * kBlockWords * 300, 0, 8 * kBlockWords);
     }},
    {"TheLastWord_InTheFullTopChunk", 0, false,
     [](RamSwapDescriptor& d, const Names& n) {
         put_word(d, n[0], kLong - 1, get_word(d, n[0], kLong - 1) ^ (uint64_t(1) << 63));
     }},
    {"TheFirstWord_InTheShortLowestChunk", 0, false,
     [](RamSwapDescriptor& d, const Names& n) { put_word(d, n[0], 0, get_word(d, n[0], 0) ^ 1); }},
    {"OneBitOfAShortNumber", 1, false,
     [](RamSwapDescriptor& d, const Names& n) { put_word(d, n[1], 1, get_word(d, n[1], 1) ^ (uint64_t(1) << 20)); }},
    {"TwoRecordsOfOneSizeExchanged", 0, false,
     [](RamSwapDescriptor& d, const Names& n) { std::swap(bytes(d, n[0]), bytes(d, n[2])); }},
    {"ARecordOfTheSameNameFromAnotherRun", 0, false,
     [](RamSwapDescriptor& d, const Names& n) {
         const std::string checkpoint = checkpoint_units::file_bytes(kFile);
         RamSwapDescriptor other;
         ASSERT_EQ(save_three(other, 1), n);
         bytes(d, n[0]) = bytes(other, n[0]);
         std::ofstream(kFile, std::ios::binary | std::ios::trunc) << checkpoint;
     }},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.id; }

class SavedRecordChangeDeathTest : public WorkDirTest, public ::testing::WithParamInterface<Change> {};

}  // namespace

// The saves start the streaming pass's worker threads, which a forked child would not have: every
// death test here runs in a fresh process.
TEST_P(SavedRecordChangeDeathTest, EndsTheResumeNamingTheNumberAndRestoredResumes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Change& row = GetParam();
    RamSwapDescriptor d;
    const Names names = save_three(d);
    const std::wstring& name = names[row.record];
    const uint64_t L = saved_numbers(0)[row.record].L;
    std::map<std::wstring, RamSwapDescriptor::Bytes> disk;
    for (const auto& [file, data] : d.store) disk[file] = *data;
    const std::vector<uint64_t> before = words_of(d, name, L);
    row.change(d, names);
    const std::vector<uint64_t> after = words_of(d, name, L);
    ASSERT_NE(after, before);
    // The rows meant for the residue's blind spots are in them.
    if (row.residue_blind) {
        EXPECT_EQ(plain_residue(after), plain_residue(before));
    }

    const std::string record = row.record == 0 ? "A" : "B";
    EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(1),
                "The saved number " + record + " of f\\(\\) in the file " + w_to_a_direct(name) +
                    " has changed since it was saved");
    // Every file was kept: put back, the records resume to the words saved.
    for (const auto& [file, data] : disk) bytes(d, file) = data;
    EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Changes, SavedRecordChangeDeathTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.id); });

using SavedWordsCheckDeathTest = SavedWordsCheckTest;

TEST_F(SavedWordsCheckDeathTest, AZeroWordAddedOnTopThroughTheStoredLengthIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RamSwapDescriptor d;
    const std::vector<std::wstring> names = save_three(d);
    put_word(d, names[0], kLong, 0);
    rewrite_checkpoint(L"    L   :\t" + std::to_wstring(kLong), L"    L   :\t" + std::to_wstring(kLong + 1));
    EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(1),
                "The saved number A of f\\(\\) in the file " + w_to_a_direct(names[0]) +
                    " has changed since it was saved");
}

// Entries of earlier builds: no check line, or the residue's "    hash:" line; and check lines no build
// writes.
TEST_F(SavedWordsCheckDeathTest, EntriesOfEarlierBuildsAndForgedCheckLinesAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The line that replaces A's check line, from the base and value written.
    using Line = std::wstring (*)(const std::wstring& base, const std::wstring& value);
    struct Row {
        const char* what;
        Line line;
        const char* message;
    };
    const char* version = "Cannot resume computation. The version does not match.";
    const char* forged = "Cannot resume computation. The checkpoint file is invalid: the check value of a number of "
                         "f\\(\\) \\(nbr_checkpoint1_0_A.nsf\\) is not one this program writes.";
    const Row rows[] = {
        {"no check line", [](const std::wstring&, const std::wstring&) { return std::wstring(); }, version},
        {"an earlier build's residue line",
         [](const std::wstring&, const std::wstring&) {
             return L"    hash:\t" + std::to_wstring(plain_residue(pattern(1, kLong))) + L"\r\n";
         },
         version},
        {"the value alone", [](const std::wstring&, const std::wstring& v) { return chk(v); }, forged},
        {"base 1", [](const std::wstring&, const std::wstring& v) { return chk(L"1 " + v); }, forged},
        {"base 2^61-1",
         [](const std::wstring&, const std::wstring& v) { return chk(std::to_wstring(kM61) + L" " + v); }, forged},
        {"a value of 2^61-1",
         [](const std::wstring& b, const std::wstring&) { return chk(b + L" " + std::to_wstring(kM61)); }, forged},
        {"a third number", [](const std::wstring& b, const std::wstring& v) { return chk(b + L" " + v + L" 5"); },
         forged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RamSwapDescriptor d;
        const std::vector<std::wstring> names = save_three(d);
        const std::wstring line = check_line(checkpoint_text(), names[0]);
        ASSERT_FALSE(line.empty());
        const std::size_t space = line.find(L' ', 10);
        const std::wstring base = line.substr(10, space - 10), value = line.substr(space + 1, line.size() - space - 3);
        rewrite_checkpoint(line, row.line(base, value));
        EXPECT_EXIT(resume(d), ::testing::ExitedWithCode(1), row.message);
    }
}
