/*
 * Checks swap files, their descriptor and the view windows on a RAM-backed descriptor whose store
 * map gives each file's bytes by name. Most tests send a request and then compare the error text,
 * the accounting or the whole file with what was expected. The window tests instead draw random
 * requests from fixed seeds and repeat each one in a plain byte loop that serves as the model.
 * Files reach back to their descriptor when they are destroyed, so a descriptor must be live at
 * that address whenever a file goes.
 */
#include "storage/swap_space.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/console_text.h"
#include "storage/swap_float.h"
#include "storage/test/support/ram_swap.h"

namespace {

// Each byte depends only on seed + i, so a failing trial can be repeated exactly.
std::vector<unsigned char> pattern_bytes(uint64_t n, uint64_t seed) {
    std::vector<unsigned char> v(n);
    for (uint64_t i = 0; i < n; i++) v[i] = static_cast<unsigned char>(test_pattern_u64(seed + i) >> 29);
    return v;
}

// Runs a request and gives the message of the error it raises ("" when none).
template <class F>
std::string error_of(F request) {
    // Keeps whatever the request prints while failing out of the test log.
    Console::ScopedCapture quiet;
    try {
        request();
    } catch (const nm_exception& e) {
        // A std::string must not be built from a null pointer, so a null message becomes "", the
        // same answer as for no error.
        return e.message ? e.message : "";
    }
    return "";
}

}  // namespace

TEST(SwapFile, DefaultNameIsTheObjectAddressInSixteenHexDigits) {
    RamSwapDescriptor d;
    auto a = d.create_file(8, nullptr);
    auto b = d.create_file(8, nullptr);
    EXPECT_NE(a->name, b->name);
    // The name takes 4 + 16 + 3 = 23 characters and a terminator, which fits in 32.
    char expected[32];
    std::snprintf(expected, sizeof expected, "nbr_%016llx.sf", static_cast<unsigned long long>(uintptr_t(a.get())));
    EXPECT_EQ(w_to_a_direct(a->name), expected);
    EXPECT_TRUE(std::regex_match(w_to_a_direct(b->name), std::regex("nbr_[0-9a-f]{16}\\.sf")));
    EXPECT_EQ(d.create_file(8, L"nbr_Ta.sf")->name, L"nbr_Ta.sf");
}

// Each limit is tried from both sides, and the two wrapping cases have sums that look small in 64
// bits, so a check that simply adds and compares would let them through.
TEST(SwapFile, BoundsChecksAcceptUpToTheLastByteAndNothingBeyond) {
    RamSwapDescriptor d;
    auto f = d.create_file(100, L"nbr_b.sf");
    // No request in the table moves more than 100 bytes, so the buffer is large enough even if a
    // check were to let one pass.
    std::vector<unsigned char> buf(200);
    const std::string kRead = "Attempted to read beyond end of swapfile.";
    const std::string kWrite = "Attempted to write beyond end of swapfile.";
    struct Case {
        const char* what;
        std::function<void()> request;
        std::string error;
    };
    // Strided requests take offset, stride, count and row bytes. With 10, 30, 3, 30 the last row
    // ends at 10 + 2 * 30 + 30 = 100, exactly the file size, and rows of 31 end at 101. An offset
    // of 2^64 - 1 plus 2 bytes wraps to 1, and two strides of 2^63 wrap to 0. Count 0 touches no
    // byte, so its offset does not matter.
    const Case cases[] = {
        {"read to the end", [&] { f->read(60, 40, buf.data()); }, ""},
        {"read one byte more", [&] { f->read(60, 41, buf.data()); }, kRead},
        {"write to the end", [&] { f->write(0, 100, buf.data()); }, ""},
        {"write one byte more", [&] { f->write(1, 100, buf.data()); }, kWrite},
        {"offset wraps round 2^64", [&] { f->read(~uint64_t(0), 2, buf.data()); }, kRead},
        {"strided to the end", [&] { f->read_strided(10, 30, 3, 30, buf.data()); }, ""},
        {"strided one byte more", [&] { f->write_strided(10, 30, 3, 31, buf.data()); }, kWrite},
        {"strided count 0 anywhere", [&] { f->read_strided(~uint64_t(0), 5, 0, 5, buf.data()); }, ""},
        {"stride wraps round 2^64", [&] { f->read_strided(0, uint64_t(1) << 63, 3, 1, buf.data()); }, kRead},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.what;
}

TEST(SwapFile, AFailedCheckLeavesTheFileUnchanged) {
    RamSwapDescriptor d;
    auto f = d.create_file(16, L"nbr_u.sf");
    // A copy, not a reference, so that it keeps the old bytes whatever the write does.
    const auto before = *d.store[L"nbr_u.sf"];
    const unsigned char ones[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // 8 + 9 = 17 is one past the end. Eight of the nine bytes would fit, so the check has to come
    // before any byte is stored, not after a partial write.
    EXPECT_FALSE(error_of([&] { f->write(8, 9, ones); }).empty());
    EXPECT_EQ(*d.store[L"nbr_u.sf"], before);
}

// The inner scope destroys b first, taking the use from 30 to 10, while the peak must stay at 30
// even after the last file has gone.
TEST(SwapDescriptor, AccountsBytesInUseAndPeak) {
    RamSwapDescriptor d;
    auto a = d.create_file(10, L"a");
    {
        auto b = d.create_file(20, L"b");
        EXPECT_EQ(d.bytes_in_use, 30u);
        EXPECT_EQ(d.files.size(), 2u);
    }
    EXPECT_EQ(d.bytes_in_use, 10u);
    a.reset();
    EXPECT_EQ(d.bytes_in_use, 0u);
    EXPECT_EQ(d.peak_bytes, 30u);
    // Files of 10 and 20 bytes, the first destroyed: 20 in use, peak 30.
    auto c = d.create_file(10, L"c");
    auto e = d.create_file(20, L"e");
    c.reset();
    EXPECT_EQ(d.bytes_in_use, 20u);
    EXPECT_EQ(d.peak_bytes, 30u);
}

TEST(SwapDescriptor, DestroyedWithLiveFilesListsThem) {
    // The descriptor is destroyed under its files here; a fresh one takes its place before they go.
    alignas(RamSwapDescriptor) unsigned char place[sizeof(RamSwapDescriptor)];
    // Placement new allows the destructor to be called by hand while the files still exist, and a
    // new descriptor to be built at the very address they refer to.
    auto* d = new (place) RamSwapDescriptor;
    auto a = d->create_file(1, L"nbr_one.sf");
    auto b = d->create_file(1, L"nbr_two.sf");
    std::string out;
    {
        Console::ScopedCapture cap;
        d->~RamSwapDescriptor();
        out = nb::test::without_escapes(cap.text());
    }
    d = new (place) RamSwapDescriptor;
    a.reset();
    b.reset();
    d->~RamSwapDescriptor();
    EXPECT_NE(out.find("Attempting to destroy a SwapDescriptor with active allocations.\n"
                       "List of Active Allocations:\n"),
              std::string::npos)
        << out;
    // The two names are looked for separately, so the order of the list is left open.
    EXPECT_NE(out.find("    nbr_one.sf\n"), std::string::npos);
    EXPECT_NE(out.find("    nbr_two.sf\n"), std::string::npos);
}

// A checkpoint keeps its numbers' files by letting their objects go (owned 0): a run that stops on an error
// leaves them on purpose, so they are no left-over allocations; a file really left over still is.
TEST(SwapDescriptor, FilesKeptForACheckpointAreNoLeftOvers) {
    alignas(RamSwapDescriptor) unsigned char place[sizeof(RamSwapDescriptor)];
    auto* d = new (place) RamSwapDescriptor;
    // Outlives the SwapFloat: with owned 0 its destructor leaves the file object alone, and the
    // test must delete it itself.
    SwapFile* kept_file = nullptr;
    {
        SwapFloat kept = SwapFloat::create_zero(d, L"nbr_checkpoint3_0_P.nsf");
        kept_file = kept.swap_file;
        kept.owned = 0;  // as the checkpoint leaves its pool
    }
    EXPECT_TRUE(d->exists(L"nbr_checkpoint3_0_P.nsf"));
    std::string only_kept, with_left_over;
    {
        Console::ScopedCapture cap;
        d->~RamSwapDescriptor();
        // Taken with any escape sequences left in, since the comparison with "" then also catches
        // output that shows no visible text.
        only_kept = cap.text();
    }
    d = new (place) RamSwapDescriptor;
    // Held by a unique_ptr and never released to a checkpoint, so this one file must be reported
    // although a kept file is registered beside it.
    std::unique_ptr<SwapFile> left_over = d->create_file(1, L"nbr_left.sf");
    {
        SwapFloat kept = SwapFloat::create_zero(d, L"nbr_checkpoint4_0_Q.nsf");
        kept.owned = 0;
        delete kept_file;  // the first descriptor's; its unregistering touches nothing live here
        // The pointer moves on to the second kept file only after the first has been deleted,
        // otherwise the first would leak.
        kept_file = kept.swap_file;
    }
    {
        Console::ScopedCapture cap;
        d->~RamSwapDescriptor();
        with_left_over = nb::test::without_escapes(cap.text());
    }
    // A third descriptor has to be in place before left_over and kept_file are destroyed, because
    // the second one is already gone.
    d = new (place) RamSwapDescriptor;
    left_over.reset();
    delete kept_file;
    d->~RamSwapDescriptor();

    EXPECT_EQ(only_kept, "");
    EXPECT_NE(with_left_over.find("Attempting to destroy a SwapDescriptor with active allocations.\n"
                                  "List of Active Allocations:\n    nbr_left.sf\n"),
              std::string::npos)
        << with_left_over;
    EXPECT_EQ(with_left_over.find("nbr_checkpoint"), std::string::npos) << with_left_over;
}

// ---- Windows, against a byte-by-byte model of what the view stores ----

class SwapViewWindows : public ::testing::Test {
protected:
    // The base is not zero, so arithmetic that forgets it hits the wrong bytes. The widest range
    // the trials use is a read limit of 349, ending at 37 + 349 = 386, well within the 600 bytes.
    static constexpr uint64_t kFile = 600, kBase = 37;
    void SetUp() override {
        file = d.create_file(kFile, L"nbr_view.sf");
        view = {file.get(), kBase};
    }
    std::vector<unsigned char> disk() { return *d.store[L"nbr_view.sf"]; }
    // Declared before the file so that it is destroyed after it.
    RamSwapDescriptor d;
    std::unique_ptr<SwapFile> file;
    SwapView view;
};

// The view holds positions [a, b), with position a at the base, and the window asks for [c, c +
// n). Empty ranges, empty windows and windows that miss the range are all among the draws.
TEST_F(SwapViewWindows, PlainWindowsReadZerosOutsideAndWriteOnlyInside) {
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 400; trial++) {
        const uint64_t a = rng() % 200, b = a + rng() % 200, c = rng() % 450, n = rng() % 150;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " a=" << a << " b=" << b << " c=" << c << " d=" << n);
        // The file carries over from trial to trial, so later reads also check what earlier writes
        // stored.
        const auto before = disk();
        // The filler is not zero, so bytes outside the range pass only if the read really clears
        // them.
        std::vector<unsigned char> got(n, 0xEE);
        view.read_window(a, b, c, n, got.data());
        for (uint64_t i = 0; i < n; i++) {
            const uint64_t pos = c + i;
            // With a = 100, b = 150, c = 90 and n = 20, the first ten bytes are zero and got[10]
            // is file byte 37.
            const unsigned char want = pos >= a && pos < b ? before[kBase + pos - a] : 0;
            ASSERT_EQ(got[i], want) << "byte " << i;
        }
        const auto src = pattern_bytes(n, trial * 1000);
        view.write_window(a, b, c, n, src.data());
        auto want = before;
        for (uint64_t i = 0; i < n; i++)
            if (c + i >= a && c + i < b) want[kBase + c + i - a] = src[i];
        // Comparing the whole file also catches a byte written outside the range.
        ASSERT_EQ(disk(), want);
    }
}

TEST_F(SwapViewWindows, StridedWindowsClipRowsAtTheLimits) {
    std::mt19937_64 rng(12);
    uint64_t untouched_reads = 0;
    for (int trial = 0; trial < 600; trial++) {
        // The stride is at least the row length, so rows never overlap and the order in which they
        // are written cannot change the result.
        const uint64_t row = 1 + rng() % 20, stride = row + rng() % 25, count = rng() % 12;
        const uint64_t offset = rng() % 300, limit = rng() % 350;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " row=" << row << " stride=" << stride
                                        << " count=" << count << " offset=" << offset << " limit=" << limit);
        const auto before = disk();
        std::vector<unsigned char> got(row * count, 0xEE);
        const uint64_t requests = d.requests;
        view.read_window_strided(limit, offset, stride, count, row, got.data());
        if (offset >= limit) untouched_reads += d.requests == requests;
        for (uint64_t r = 0; r < count; r++)
            for (uint64_t i = 0; i < row; i++) {
                // With limit 25, offset 10, stride 10 and row 8, row 1 covers positions 20 to 27:
                // the first five bytes come from the file, the last three are zero, and row 2 is
                // all zero.
                const uint64_t pos = offset + r * stride + i;
                ASSERT_EQ(got[r * row + i], pos < limit ? before[kBase + pos] : 0) << "row " << r << " byte " << i;
            }

        // Writes: the view stores [a, b) at base + (position - a).
        const uint64_t a = rng() % 250, b = a + rng() % 300;
        const auto src = pattern_bytes(row * count, trial * 77);
        view.write_window_strided(a, b, offset, stride, count, row, src.data());
        auto want = before;
        for (uint64_t r = 0; r < count; r++)
            for (uint64_t i = 0; i < row; i++) {
                const uint64_t pos = offset + r * stride + i;
                if (pos >= a && pos < b) want[kBase + pos - a] = src[r * row + i];
            }
        ASSERT_EQ(disk(), want) << "a=" << a << " b=" << b;
    }
    EXPECT_GT(untouched_reads, 0u);  // windows wholly beyond the limit were drawn and read nothing
}
