// Digit files: .nbd layout byte for byte, series, feeding in pieces, text files, and read-back through
// the readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "radix/digit_reader.h"
#include "radix/digit_writer.h"
#include "radix/nbd_reader.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_fault.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for one test, deleted with all its contents when the object goes out of
// scope, which also happens when a failed ASSERT returns early. The process id and a counter in
// the name keep parallel processes and several folders in one process apart.
class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("nb_radix_" + std::to_string(::getpid()) + "_" +
                                                   std::to_string(counter_++))) {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::wstring w() const { return path_.wstring() + L"/"; }
    fs::path p() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Binary mode keeps the line ends of the headers and the zero bytes unchanged. A file that cannot
// be opened gives an empty string, so existence has to be checked separately.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string random_digits(uint64_t n, int radix, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, 0);
    for (auto& c : s) c = char(rng() % radix);
    return s;
}

// Feeds the digits in calls of `piece` digits and commits the files.
void feed(DigitWriter& w, std::string digits, uint64_t piece) {
    // The digits are this function's own copy, so the callers' strings stay intact for the
    // comparison whatever write does to the buffer. The last call passes what is left: 50 digits
    // in pieces of 20 go out as 20, 20 and 10.
    for (uint64_t at = 0; at < digits.size(); at += piece)
        w.write(digits.data() + at, std::min<uint64_t>(piece, digits.size() - at));
    w.commit();
}

std::string header(int radix, const char* first, const char* total, const char* block, const char* id) {
    std::string h = std::string("#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t") +
                    std::to_string(radix) + "\r\n\r\nFirstDigits:\t" + first + "\r\n\r\nTotalDigits:\t" + total +
                    "\r\n\r\nBlocksize:\t" + block + "\r\nBlockID:\t" + id + "\r\n\r\nEndHeader\r\n\r\n";
    // The header ends in a zero byte, which has to be added as a char because appending a C string
    // stops before it.
    h.push_back('\0');
    return h;
}

// The 19-digit words of a digit stream, zero-padded at the low end, as little-endian bytes.
std::string packed_dec(const std::string& raw) {
    std::string out;
    for (size_t at = 0; at < raw.size(); at += 19) {
        unsigned __int128 v = 0;
        // Past the end of the stream zeros are shifted in, so a short last word is padded on its
        // low side: a lone digit 7 becomes 7 * 10^18.
        for (size_t i = 0; i < 19; i++) v = v * 10 + (at + i < raw.size() ? raw[at + i] : 0);
        const uint64_t w = uint64_t(v);
        out.append(reinterpret_cast<const char*>(&w), 8);
    }
    return out;
}

TEST(NbdFormat, SingleFileOf57DigitsIsByteExact) {
    TempDir dir;
    const std::string raw = random_digits(57, 10, 1);
    // A file size of 2^64 - 1 digits means one file placed directly in the folder, without a
    // series folder of the same name. The 57 digits fill exactly three words of 19, so no padding
    // occurs.
    CompressedDigitWriter w(dir.w(), L"N", "3.14159", ~uint64_t(0), 0, 10, 4096, nullptr, nullptr);
    feed(w, raw, 57);
    EXPECT_EQ(slurp(dir.p() / "N - 0.nbd"),
              header(10, "3.14159", "00000000000000000057", "18446744073709551615", "0") + packed_dec(raw));
    EXPECT_FALSE(fs::exists(dir.p() / "N"));
}

TEST(NbdFormat, TwentyDigitsPadTheSecondWord) {
    TempDir dir;
    std::string raw(20, 0);
    raw[19] = 7;
    CompressedDigitWriter w(dir.w(), L"N", "0.", ~uint64_t(0), 0, 10, 4096, nullptr, nullptr);
    feed(w, raw, 20);
    // Where the data starts: the length of the same header built with an empty total, plus the
    // twenty characters the total takes up.
    const std::string data = slurp(dir.p() / "N - 0.nbd").substr(header(10, "0.", "", "18446744073709551615", "0").size() + 20);
    ASSERT_EQ(data.size(), 16u);
    uint64_t second;
    std::memcpy(&second, data.data() + 8, 8);
    // The twentieth digit opens the second word and the other 18 places are zeros, hence 7 * 10^18
    // and not 7.
    EXPECT_EQ(second, 7000000000000000000ull);
}

TEST(NbdFormat, HexWordIsLittleEndianNibbles) {
    TempDir dir;
    std::string raw(16, 0);
    for (int i = 0; i < 16; i++) raw[i] = char(i);
    CompressedDigitWriter w(dir.w(), L"H", "3.", ~uint64_t(0), 0, 16, 4096, nullptr, nullptr);
    feed(w, raw, 16);
    const std::string file = slurp(dir.p() / "H - 0.nbd");
    EXPECT_EQ(file.substr(file.size() - 8), std::string("\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8));
}

struct SeriesCase {
    uint64_t digits, per_file;
    int radix;
};

class NbdSeries : public ::testing::TestWithParam<SeriesCase> {};

// A series: headers and layout per file, identical bytes for any feeding, and read-back of every range.
TEST_P(NbdSeries, FilesAreExactAndReadBack) {
    const SeriesCase c = GetParam();
    const std::string raw = random_digits(c.digits, c.radix, c.digits * 31 + c.per_file);
    const uint64_t files = (c.digits + c.per_file - 1) / c.per_file;
    const uint64_t dpw = c.radix == 10 ? 19 : 16;
    std::vector<std::string> reference;
    // The first piece size sets the reference that the others must reproduce. Pieces of 1 and 7
    // leave words unfinished between calls, 19 is exactly one decimal word and 20 drifts by one
    // digit per call.
    for (uint64_t piece : {uint64_t(1000), uint64_t(1), uint64_t(7), uint64_t(19), uint64_t(20)}) {
        TempDir dir;
        // A small word buffer so that whole-word runs are cut by the capacity too.
        CompressedDigitWriter w(dir.w(), L"Pi - Dec - Test", "3.1", c.per_file, 0, c.radix, 4096, nullptr, nullptr);
        feed(w, raw, piece);
        const fs::path folder = dir.p() / "Pi - Dec - Test";
        // No file may follow the last one, which matters when the digits end exactly on a file
        // boundary, as with 200 and 100.
        ASSERT_FALSE(fs::exists(folder / ("Pi - Dec - Test - " + std::to_string(files) + ".nbd")));
        std::vector<std::string> got;
        for (uint64_t id = 0; id < files; id++) {
            const fs::path f = folder / ("Pi - Dec - Test - " + std::to_string(id) + ".nbd");
            ASSERT_TRUE(fs::exists(f)) << f;
            got.push_back(slurp(f));
        }
        if (reference.empty()) {
            reference = got;
            for (uint64_t id = 0; id < files; id++) {
                const uint64_t in_file = std::min(c.per_file, c.digits - id * c.per_file);
                // Only a last file that is not full states the total; the others carry zeros. With
                // 250 digits, files 0 and 1 say 0 and file 2 says 250, while with 200 both files
                // say 0.
                const bool last_partial = in_file != c.per_file;
                char total[21];
                std::snprintf(total, sizeof total, "%020llu",
                              last_partial ? (unsigned long long)(c.digits) : 0ull);
                const std::string h = header(c.radix, "3.1", total, std::to_string(c.per_file).c_str(),
                                             std::to_string(id).c_str());
                ASSERT_EQ(got[id].substr(0, h.size()), h) << "file " << id;
                // Data is whole 8-byte words, rounded up: a file of 50 decimal digits has 49 / 19
                // + 1 = 3 words, thus 24 bytes.
                EXPECT_EQ(got[id].size() - h.size(), 8 * ((in_file - 1) / dpw + 1)) << "file " << id;
                if (c.radix == 10) {
                    EXPECT_EQ(got[id].substr(h.size()), packed_dec(raw.substr(id * c.per_file, in_file)));
                }
            }
            // Read back from a middle file, characters and raw values, across file boundaries.
            const std::wstring opened = folder.wstring() + L"/Pi - Dec - Test - " + std::to_wstring(files / 2) + L".nbd";
            // Started from a file that is not number 0, the reader has to find the rest of the
            // series by itself. The caller owns the returned object.
            std::unique_ptr<DigitReader> r(open_digit_reader(opened, true, 4096));
            std::string back(c.digits, 0);
            r->read(0, back.data(), c.digits);
            EXPECT_EQ(back, raw);
            std::mt19937_64 rng(5);
            for (int k = 0; k < 20; k++) {
                const uint64_t s = rng() % c.digits, n = 1 + rng() % (c.digits - s);
                std::string part(n, 0);
                r->read(s, part.data(), n);
                ASSERT_EQ(part, raw.substr(s, n)) << s << "+" << n;
            }
            r->set_raw_output(false);
            std::string chars(c.digits, 0);
            r->read(0, chars.data(), c.digits);
            for (uint64_t i = 0; i < c.digits; i++) ASSERT_EQ(chars[i], "0123456789abcdef"[int(raw[i])]) << i;
        } else {
            EXPECT_EQ(got, reference) << "calls of " << piece << " digits";
        }
    }
}

// The layouts differ in where files end: 190 digits are ten whole decimal words, 128 are eight
// hexadecimal ones, while 100 and 1234 stop inside a word. The case of 200 leaves no partial last
// file.
INSTANTIATE_TEST_SUITE_P(Layouts, NbdSeries,
                         ::testing::Values(SeriesCase{250, 100, 10}, SeriesCase{200, 100, 10},
                                           SeriesCase{1001, 190, 10}, SeriesCase{777, 128, 16},
                                           SeriesCase{5000, 1234, 10}));

TEST(NbdReader, FullSeriesKeepsTotalUnknownAndChecksRange) {
    TempDir dir;
    const std::string raw = random_digits(200, 10, 9);
    CompressedDigitWriter w(dir.w(), L"N", "3.", 100, 0, 10, 4096, nullptr, nullptr);
    feed(w, raw, 200);
    Console::ScopedCapture cap;
    CompressedDigitReader r(dir.w() + L"N/N - 0.nbd", true, 4096);
    // Both files are full, so neither header gives a total and 0 stands for unknown. The range
    // check must therefore go by the files it finds.
    EXPECT_EQ(r.get_total_digits(), 0u);
    EXPECT_TRUE(r.check_range(0, 200));
    // At 100 digits per file, position 300 lies in file 3, so files 2 and 3 are needed and absent.
    // The check reports this on the console, captured above, and returns false instead of
    // throwing.
    EXPECT_FALSE(r.check_range(0, 301));
    EXPECT_NE(cap.text().find("The following needed files are missing or inaccessible:"), std::string::npos);
    EXPECT_NE(cap.text().find("N - 2.nbd"), std::string::npos);
}

// Header variations and refusals, on one hand-written file each.
struct HeaderCase {
    const char* version;
    const char* block;
    const char* extra;
    int32_t code;  // 0: accepted
};

class NbdHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(NbdHeaders, AcceptOrRefuse) {
    const HeaderCase c = GetParam();
    TempDir dir;
    std::string h = "#Compressed Digit File\r\n\r\n";
    h += c.extra;
    // An empty version leaves the line out altogether, which tests a missing field and not an
    // empty one.
    if (*c.version) h += std::string("FileVersion:\t") + c.version + "\r\n";
    // Blocksize stands before Base here, unlike in the writer's headers, so accepted cases also
    // show that the reader does not need the writer's field order.
    h += std::string("Blocksize:\t") + c.block + "\r\nBase:\t10\r\n\r\nFirstDigits:\t3.\r\nTotalDigits:\t00000000000000000150\r\n"
         "BlockID:\t0\r\nEndHeader\r\n";
    h.push_back('\0');
    const std::string raw = random_digits(150, 10, 3);
    const fs::path f = dir.p() / "X - 0.nbd";
    std::ofstream(f, std::ios::binary) << h << packed_dec(raw);
    Console::ScopedCapture cap;
    try {
        CompressedDigitReader r(f.wstring(), true, 4096);
        std::string back(150, 0);
        r.read(0, back.data(), 150);
        // A case that should be refused but loads fails here, since its code is not 0; one that
        // throws must carry the expected code.
        EXPECT_EQ(c.code, 0);
        EXPECT_EQ(back, raw);
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, c.code);
    }
}

// A Blocksize of 1000 may exceed the 150 digits present, but 99 is refused: 150 digits would run
// past file 0, whose header states the total.
INSTANTIATE_TEST_SUITE_P(Variants, NbdHeaders,
                         ::testing::Values(HeaderCase{"1.1.0", "150", "", 0},
                                           HeaderCase{"1.0.0", "1000", "Comment:\tanything\r\n\r\n", 0},
                                           HeaderCase{"1.1.0", "99", "", nm_code::file_format},
                                           HeaderCase{"", "150", "", nm_code::file_format},
                                           HeaderCase{"2.0.0", "150", "", nm_code::file_format}));

TEST(NbdReader, MismatchedRadixInSeriesIsReported) {
    TempDir dir;
    const std::string raw = random_digits(250, 10, 4);
    {
        CompressedDigitWriter w(dir.w(), L"N", "3.", 100, 0, 10, 4096, nullptr, nullptr);
        feed(w, raw, 250);
    }
    {
        // File 1 rewritten as hexadecimal.
        fs::remove(dir.p() / "N" / "N - 1.nbd");
        CompressedDigitWriter w(dir.w(), L"N", "3.", 100, 1, 16, 4096, nullptr, nullptr);
        feed(w, std::string(100, 1), 100);
    }
    Console::ScopedCapture cap;
    CompressedDigitReader r(dir.w() + L"N/N - 0.nbd", true, 4096);
    // check_range reports the disagreement on the console and returns false, whereas loading the
    // file itself throws. Both ways must detect it.
    EXPECT_FALSE(r.check_range(0, 250));
    EXPECT_NE(cap.text().find("Corrupt or inconsistent file:"), std::string::npos);
    try {
        r.load_file(1);
        FAIL();
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, nm_code::files_disagree);
        EXPECT_EQ(e.text, "Radix does not match.");
    }
}

TEST(TextFiles, WriterAndReader) {
    TempDir dir;
    {
        // The writer keeps only "3." of the leading digits it is given; everything after the point
        // comes from the five digits fed. Copying all of "3.14" would give 3.1414159.
        TextDigitWriter w(dir.w() + L"t.txt", "3.14", true, 10);
        std::string d = {1, 4, 1, 5, 9};
        feed(w, d, 2);
    }
    EXPECT_EQ(slurp(dir.p() / "t.txt"), "3.14159");
    TextDigitReader r(dir.w() + L"t.txt", false, 0);
    EXPECT_EQ(r.get_radix(), 10);
    EXPECT_EQ(r.decimal_place_offset, 2u);
    EXPECT_EQ(r.get_total_digits(), 5u);
    char two[2];
    r.read(3, two, 2);
    EXPECT_EQ(std::string(two, 2), "59");
    r.set_raw_output(true);
    r.read(3, two, 2);
    EXPECT_EQ(two[0], 5);
    EXPECT_EQ(two[1], 9);
    EXPECT_TRUE(r.check_range(0, 5));
    EXPECT_FALSE(r.check_range(0, 6));
    // An empty range is a caller's error and throws, while a range past the end only returns
    // false.
    EXPECT_THROW(r.check_range(5, 5), nm_exception);
}

struct TextCase {
    const char* content;
    int32_t radix;  // detected, or the error code when `error`
    bool error;
};

class TextDetect : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextDetect, RadixAndRefusals) {
    const TextCase c = GetParam();
    TempDir dir;
    std::ofstream(dir.p() / "d.txt", std::ios::binary) << c.content;
    try {
        TextDigitReader r(dir.w() + L"d.txt", true, 0);
        EXPECT_FALSE(c.error);
        EXPECT_EQ(r.get_radix(), c.radix);
    } catch (const nm_exception& e) {
        EXPECT_TRUE(c.error) << c.content;
        EXPECT_EQ(e.code, c.radix);
    }
}

// The letters in 3.243f6a decide for 16. In the last case the point comes after so many digits
// that it counts as missing.
INSTANTIATE_TEST_SUITE_P(Files, TextDetect,
                         ::testing::Values(TextCase{"3.14159", 10, false}, TextCase{"3.243f6a", 16, false},
                                           TextCase{"3.14X", 0, true},
                                           TextCase{"1234567890123456789012345678901234567890123456789012345678901234.5",
                                                    nm_code::no_decimal_point, true}));

TEST(TextFiles, TrailingNewlineIsAnInvalidDigitInRawMode) {
    TempDir dir;
    std::ofstream(dir.p() / "d.txt", std::ios::binary) << "3.14\n";
    TextDigitReader r(dir.w() + L"d.txt", true, 10);
    char buf[3];
    try {
        r.read(0, buf, 3);
        FAIL();
    } catch (const nm_exception& e) {
        // The newline is at position 2, after the digits 1 and 4. The text gives the range asked
        // for, 0 to 3, not the place of the bad character.
        EXPECT_EQ(e.code, nm_code::invalid_digit);
        EXPECT_EQ(e.text, "Invalid Digit: 0 - 3");
    }
}

// Until the commit the digits stand under temporary names only; a writer destroyed without it (an
// error, a failed verification) takes them away and leaves the files of an earlier run as they were.
TEST(Writers, NothingUnderAFinalNameBeforeTheCommit) {
    const std::string raw = random_digits(250, 10, 5);
    struct Case {
        const char* name;
        // A factory, because the test needs two writers with the same target: one that commits and
        // one that is dropped.
        std::function<DigitWriter*(const TempDir&)> make;
        std::vector<std::string> finals;  // relative to the folder
    } cases[] = {
        {"text", [](const TempDir& d) { return new TextDigitWriter(d.w() + L"t.txt", "3.", true, 10); }, {"t.txt"}},
        {"one .nbd",
         [](const TempDir& d) {
             return new CompressedDigitWriter(d.w(), L"N", "3.", ~uint64_t(0), 0, 10, 4096, nullptr, nullptr);
         },
         {"N - 0.nbd"}},
        {"a series",
         [](const TempDir& d) {
             return new CompressedDigitWriter(d.w(), L"N", "3.", 100, 0, 10, 4096, nullptr, nullptr);
         },
         {"N/N - 0.nbd", "N/N - 1.nbd", "N/N - 2.nbd"}},
    };
    // Every regular file below the folder with its bytes.
    auto files = [](const TempDir& d) {
        std::map<std::string, std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(d.p()))
            if (e.is_regular_file()) found[fs::relative(e.path(), d.p()).string()] = slurp(e.path());
        return found;
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::unique_ptr<DigitWriter> w(c.make(dir));
        std::string digits = raw;
        w->write(digits.data(), digits.size());
        w->finish();
        for (const std::string& f : c.finals) EXPECT_FALSE(fs::exists(dir.p() / f)) << c.name << ": " << f;
        EXPECT_EQ(files(dir).size(), c.finals.size()) << c.name;  // the temporary files
        w->commit();
        const auto committed = files(dir);
        ASSERT_EQ(committed.size(), c.finals.size()) << c.name;
        for (const std::string& f : c.finals) EXPECT_EQ(committed.count(f), 1u) << c.name << ": " << f;

        // A second writer of the same names that never commits: the first run's files stay as they were.
        std::unique_ptr<DigitWriter> dropped(c.make(dir));
        // All 9s, unlike the first run's digits, so that an overwritten file would show in the
        // comparison of bytes.
        digits = std::string(250, 9);
        dropped->write(digits.data(), digits.size());
        dropped->finish();
        // Destroyed before the comparison, since the destructor is what removes the temporary
        // files.
        dropped.reset();
        EXPECT_EQ(files(dir), committed) << c.name;
    }
}

// The commit syncs each folder it renamed files into once, after all their renames (a series: its own
// folder for the files, and the folder above for the series folder's entry), so that the end of a run
// deletes its checkpoint only once the names are safe. The k-th sync made to fail names its folder, with
// every file already under its final name; there is no sync after the last folder's.
TEST(Writers, TheCommitSyncsEachFolderOnceAfterItsRenames) {
    const std::string raw = random_digits(250, 10, 6);
    struct Case {
        const char* name;
        std::function<DigitWriter*(const TempDir&)> make;
        std::vector<std::string> finals;   // relative to the folder
        std::vector<std::string> folders;  // synced, relative to the folder ("": itself)
    } cases[] = {
        {"text", [](const TempDir& d) { return new TextDigitWriter(d.w() + L"t.txt", "3.", true, 10); }, {"t.txt"},
         {""}},
        {"one .nbd",
         [](const TempDir& d) {
             return new CompressedDigitWriter(d.w(), L"N", "3.", ~uint64_t(0), 0, 10, 4096, nullptr, nullptr);
         },
         {"N - 0.nbd"},
         {""}},
        {"a series",
         [](const TempDir& d) {
             return new CompressedDigitWriter(d.w(), L"N", "3.", 100, 0, 10, 4096, nullptr, nullptr);
         },
         {"N/N - 0.nbd", "N/N - 1.nbd", "N/N - 2.nbd"},
         {"N", ""}},
    };
    auto regular_files = [](const TempDir& d) {
        std::set<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(d.p()))
            if (e.is_regular_file()) found.insert(fs::relative(e.path(), d.p()).string());
        return found;
    };
    for (const Case& c : cases) {
        std::set<std::string> want, named;
        for (const std::string& f : c.folders) want.insert(f.empty() ? "" : "/" + f);
        // One round per expected sync and one more: for the series k = 1 and 2 must fail, and at k
        // = 3 the fault is never reached, so the commit succeeds.
        for (std::size_t k = 1; k <= c.folders.size() + 1; k++) {
            const std::string label = std::string(c.name) + ", sync " + std::to_string(k);
            TempDir dir;
            std::unique_ptr<DigitWriter> w(c.make(dir));
            std::string digits = raw;
            w->write(digits.data(), digits.size());
            w->finish();
            // Set only after finish(), so that the fault is meant for the syncs of commit() alone.
            set_test_faults("fsync:" + std::to_string(k));
            try {
                w->commit();
                EXPECT_EQ(k, c.folders.size() + 1) << label << ": no error";
            } catch (const nm_exception& e) {
                EXPECT_LE(k, c.folders.size()) << label << ": a sync more than one per folder";
                EXPECT_STREQ(e.message, "Unable to sync folder.") << label;
                const std::string top = dir.p().string();
                const std::string folder = e.text.substr(0, e.text.find(": "));
                EXPECT_EQ(folder.compare(0, top.size(), top), 0) << label << ": " << e.text;
                named.insert(folder.substr(std::min(top.size(), folder.size())));
            }
            // The fault setting outlives this round's objects, so it is cleared on both paths
            // before the next round starts.
            set_test_faults("");
            EXPECT_EQ(regular_files(dir), std::set<std::string>(c.finals.begin(), c.finals.end())) << label;
        }
        // Each failing round adds one folder, so for the series two failures must name two
        // different folders; a repeated sync of one folder would leave the set short.
        EXPECT_EQ(named, want) << c.name;
    }
}

TEST(Writers, RefusalsBeforeAnyDigit) {
    TempDir dir;
    // All three are refused in the constructor: leading digits without a point, a buffer size one
    // below the 4096 used elsewhere, and radix 8, which is neither 10 nor 16.
    EXPECT_THROW(TextDigitWriter(dir.w() + L"x.txt", "314", true, 10), nm_exception);
    EXPECT_THROW(CompressedDigitWriter(dir.w(), L"N", "3.", 100, 0, 10, 4095, nullptr, nullptr), nm_exception);
    EXPECT_THROW(CompressedDigitWriter(dir.w(), L"N", "3.", 100, 0, 8, 4096, nullptr, nullptr), nm_exception);
}

TEST(Readers, OpenByExtension) {
    // The reader is chosen by the file name's ending, and neither an unknown ending nor a missing
    // one falls back to a default.
    EXPECT_THROW(open_digit_reader(L"digits.dat", true, 4096), nm_exception);
    EXPECT_THROW(open_digit_reader(L"digits", true, 4096), nm_exception);
}

}  // namespace
