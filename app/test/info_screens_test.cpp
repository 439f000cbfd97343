/*
 * These tests run each information screen with the console output captured and compare the text
 * with fixed expectations. Most are driven by a table: a row names a build and its figures,
 * ScopedBuild puts that build in force for one pass of the loop, and the screen then prints into a
 * ScopedCapture. The build has to be set before the screen is called, since the printed figures
 * and tags depend on it. Checks that concern colour search the raw text, while checks on wording
 * or columns first strip the escapes.
 */
#include "app/info_screens.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/command_args.h"
#include "runtime/console.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/test_build.h"

namespace {

using nb::BuildId;

// Returning a std::string lets the expected texts be joined with +. The escape comes from Console
// itself, so the tests pin which colour letter is used at a place and not the bytes behind it.
std::string esc(char color) { return std::string(Console::color_escape(color)); }

bool has_line(const std::string& plain, const std::string& line) {
    // The newline put in front lets the first line match like the others. The line must match
    // whole and be ended by a newline: in "abc\n" the line "abc" is found, but "ab" is not, and
    // neither is a last line left without its newline.
    return ("\n" + plain).find("\n" + line + "\n") != std::string::npos;
}

TEST(InfoScreens, BannerNamesVersionAndTheRunningBuild) {
    const struct {
        BuildId id;
        const char* name;
    } builds[] = {{BuildId::AVX2, "x64 AVX2 ~ Zephro"}, {BuildId::SSE3, "x64 SSE3 ~ Telvara"},
                  {BuildId::XOP, "x64 XOP ~ Dovrel"}};
    for (const auto& b : builds) {
        nb::test::ScopedBuild build(b.id);
        Console::ScopedCapture cap;
        print_banner();
        // The whole banner is compared, escapes included, so an extra blank line or a colour
        // switched at another place fails. Only the build's name differs from row to row.
        const std::string expected = esc('g') + "numbrook v0.6.7 Build 9457\n\n" + esc('w') +
                                     "Distribute Freely - Please Report any Bugs\n\n" + esc('w') + "Tuning: " +
                                     esc('G') + " Linux - " + b.name + esc('w') + "\n\n\n";
        EXPECT_EQ(cap.text(), expected) << b.name;
    }
}

TEST(InfoScreens, WarningAndAboutCommandsShowTheirScreensAndSucceed) {
    // Both commands get this same object, so the index check at the end of the test covers the two
    // calls together.
    CommandArgs args({"numbrook", "warning", "extra"});
    {
        Console::ScopedCapture cap;
        EXPECT_EQ(command_warning(args), 0);
        const std::string plain = nb::test::without_escapes(cap.text());
        // find gives the first match, so exactly two characters come before the coloured heading.
        EXPECT_EQ(cap.text().find(esc('Y') + "A Word of Warning...\n"), 2u);
        EXPECT_TRUE(has_line(plain, "is stable and fit before performing large computations. I will take"));
        EXPECT_TRUE(has_line(plain, "program."));
        EXPECT_TRUE(has_line(plain, "Disclaimer:"));
        EXPECT_TRUE(has_line(plain, "This software is provided \"as is\", without any guarantee made to its"));
        EXPECT_TRUE(has_line(plain, "damage that may unintentionally be caused through its use."));
        // The screen must end on the 'w' escape itself, with no newline after it, so that later
        // output starts in that colour.
        EXPECT_EQ(cap.text().substr(cap.text().size() - esc('w').size()), esc('w'));
    }
    {
        Console::ScopedCapture cap;
        EXPECT_EQ(command_about(args), 0);
        const std::string plain = nb::test::without_escapes(cap.text());
        EXPECT_NE(cap.text().find(esc('G') + "numbrook\n"), std::string::npos);
        EXPECT_NE(cap.text().find(esc('g') + "Version: 0.6.7 Build 9457\n"), std::string::npos) << cap.text();
        EXPECT_TRUE(has_line(plain, "various mathematical constants."));
        EXPECT_TRUE(has_line(plain, "It has since gained the ability to compute other constants."));
        EXPECT_TRUE(has_line(plain, "For all overclockers:"));
        EXPECT_TRUE(has_line(plain, "Disclaimer:"));
    }
    EXPECT_EQ(args.index, 0u);  // extra arguments are not read
}

// Expected figures of one build, in words, in the order the screen prints them: sqr before mul,
// and c32i before c64i.
struct MulV2Row {
    BuildId id;
    int c32i_sqr, c32i_mul, c64i_sqr, c64i_mul;
};

TEST(InfoScreens, MulV2LinesAreTheFixedFiguresOfEachBuild) {
    const MulV2Row rows[] = {
        {BuildId::AVX2, 22, 14, 19, 19}, {BuildId::XOP, 16, 18, 15, 15},   {BuildId::AVX, 22, 12, 19, 19},
        {BuildId::SSE41, 14, 16, 13, 13}, {BuildId::SSE3, 15, 14, 13, 13},
    };
    for (const MulV2Row& r : rows) {
        nb::test::ScopedBuild build(r.id);
        Console::ScopedCapture cap;
        print_mulv2_thresholds();
        // Rebuilds one row with its value starting at column 40. "    c32i_sqr: Basecase -
        // Karatsuba" is 34 characters long, so six spaces follow it; a label longer than 40 would
        // be cut by resize.
        auto line = [](const char* kind, int words) {
            std::string label = std::string("    ") + kind + ": Basecase - Karatsuba";
            label.resize(40, ' ');
            return label + std::to_string(words) + " words";
        };
        // The layout is part of the check: one blank line parts the c32i pair from the c64i pair,
        // and two blank lines close the block.
        const std::string expected = "MULv2:\n" + line("c32i_sqr", r.c32i_sqr) + "\n" + line("c32i_mul", r.c32i_mul) +
                                     "\n\n" + line("c64i_sqr", r.c64i_sqr) + "\n" + line("c64i_mul", r.c64i_mul) +
                                     "\n\n\n";
        EXPECT_EQ(nb::test::without_escapes(cap.text()), expected) << static_cast<int>(r.id);
    }
}

// The row of a section, as "label padded to 32" + value.
std::string row32(const char* label, const std::string& value) {
    std::string l = label;
    // Pads with spaces up to the value's column: "    Division Cost" has 17 characters and gets 15
    // more. A label over 32 characters would lose its end here.
    l.resize(32, ' ');
    return l + value;
}

TEST(InfoScreens, TopLevelOverheadsAreTwoWordsLessInTheSseBuilds) {
    // The last two rows hold the other rows' figures less two: 19 becomes 17, 60 becomes 58 and 18
    // becomes 16.
    const struct {
        BuildId id;
        int chudnovsky, huvent, eg_ab;
    } rows[] = {{BuildId::AVX2, 19, 60, 18}, {BuildId::AVX, 19, 60, 18}, {BuildId::XOP, 19, 60, 18},
                {BuildId::SSE41, 17, 58, 16}, {BuildId::SSE3, 17, 58, 16}};
    for (const auto& r : rows) {
        nb::test::ScopedBuild build(r.id);
        Console::ScopedCapture cap;
        top_level_options_screen();
        const std::string plain = nb::test::without_escapes(cap.text());
        // The heading is part of the searched text because the label "    BSR Memory Overhead"
        // occurs again with the huvent figure. Without the heading, a row could not be tied to its
        // section.
        const std::string section = "Pi - Chudnovsky\n" + row32("    BSR Memory Overhead", std::to_string(r.chudnovsky) +
                                                                                        " words") +
                                    "\n" + row32("    BSR End Threshold", "8 words") + "\n\n";
        EXPECT_NE(plain.find(section), std::string::npos) << static_cast<int>(r.id) << "\n" << plain;
        EXPECT_TRUE(has_line(plain, row32("    BSR Memory Overhead", std::to_string(r.huvent) + " words")));
        EXPECT_TRUE(has_line(plain, row32("    AB BSR Memory Overhead", std::to_string(r.eg_ab) + " words")));
        // Thresholds and the division cost do not change with the build.
        EXPECT_TRUE(has_line(plain, row32("    C  BSR End Threshold", "8 words")));
        EXPECT_TRUE(has_line(plain, row32("    Division Cost", "0.781300")));
        // A match at 0 means that the rule and the title open the screen, with nothing printed
        // before them.
        EXPECT_EQ(plain.find("================================================================\nnumbrook Top Level\n\n"),
                  0u);
    }
}

TEST(InfoScreens, FeatureControlsShowEnabledInGreenAndDisabledInRed) {
    Console::ScopedCapture cap;
    global_feature_controls_screen();
    const std::string& t = cap.text();
    // The label is padded before the colour escape is added, so the 40 columns count visible
    // characters only. "    Catch Exceptions" has 20 characters and gets 20 spaces, then the
    // escape, then the value.
    std::string enabled_label = "    Catch Exceptions";
    enabled_label.resize(40, ' ');
    std::string disabled_label = "    Legacy x86";
    disabled_label.resize(40, ' ');
    EXPECT_NE(t.find(enabled_label + esc('G') + "Enabled"), std::string::npos);
    EXPECT_NE(t.find(disabled_label + esc('R') + "Disabled"), std::string::npos);
    const std::string plain = nb::test::without_escapes(t);
    size_t rows = 0;
    // Counts the rows by the value that ends them. "Disabled\n" does not contain "Enabled\n", so
    // no row is counted under both words.
    for (const char* value : {"Enabled\n", "Disabled\n"}) {
        for (size_t at = plain.find(value); at != std::string::npos; at = plain.find(value, at + 1)) ++rows;
    }
    // This total covers both states together, so switching a control leaves it alone, but adding
    // or removing one means changing it.
    EXPECT_EQ(rows, 24u);
    EXPECT_TRUE(has_line(plain, "*Includes experimental, incomplete, and deprecated features."));
}

TEST(InfoScreens, ModulesLibraryShowsAlignmentOfTheBuild) {
    // The VST and FFT tags have a column each because they can differ: the XOP build shows
    // f64v1_XOP for VST but f64v1_FMA4 for FFT.
    const struct {
        BuildId id;
        int alignment;
        const char* name;
        const char* vst_tag;
        const char* fft_tag;
        char fft_color;  // the table-based FFT of the SSE3, SSE4.1 and AVX builds prints in yellow
    } rows[] = {{BuildId::AVX2, 32, "x64 AVX2 ~ Zephro", "f64v2_AVX2", "f64v2_AVX2", 'P'},
                {BuildId::SSE3, 16, "x64 SSE3 ~ Telvara", "f64v1_SSE3", "f64v1_SSE3", 'Y'},
                {BuildId::SSE41, 16, "x64 SSE4.1 ~ Orvane", "f64v1_SSE41", "f64v1_SSE41", 'Y'},
                {BuildId::AVX, 32, "x64 AVX ~ Marisk", "f64v2_AVX", "f64v2_AVX", 'Y'},
                {BuildId::XOP, 32, "x64 XOP ~ Dovrel", "f64v1_XOP", "f64v1_FMA4", 'P'}};
    for (const auto& r : rows) {
        nb::test::ScopedBuild build(r.id);
        Console::ScopedCapture cap;
        modules_library_screen();
        const std::string plain = nb::test::without_escapes(cap.text());
        EXPECT_TRUE(has_line(plain, std::string("Data Alignment: ") + std::to_string(r.alignment) + " bytes")) << plain;
        EXPECT_TRUE(has_line(plain, "Index Size:     64 bits"));
        EXPECT_TRUE(has_line(plain, std::string("Target Machine  Linux - ") + r.name));
        EXPECT_TRUE(has_line(plain, "Build Version   0.6.7.9457"));
        // The date changes with the day of compiling, so only its shape is checked: "Aug 5 2025"
        // fits, while a day padded with a second space does not.
        EXPECT_TRUE(std::regex_search(plain, std::regex("\nCompile Date    [A-Z][a-z]{2} [0-9]{1,2} [0-9]{4}\n")));
        EXPECT_NE(plain.find("MULv2:"), std::string::npos);
        EXPECT_NE(plain.find("File IO         Default\nRaidFile        POSIX\n\n"), std::string::npos) << plain;
        // Module lines: digit conversion before the additions, the VST line in magenta after the FFT line.
        const size_t cvn = plain.find("\nCVN_u64_forward: ");
        const size_t cdi = plain.find("\nCVN_cdi_reverse: ");
        const size_t fft = plain.find("\nFFT: ");
        // This position is in the text with its escapes, whereas cvn, cdi and fft are positions in
        // the stripped text. Positions may be compared only within the same text.
        const size_t vst = cap.text().find("VST: " + esc('P') + r.vst_tag + esc('w') + "\n");
        // npos is the largest size_t, so a missing text on the right of EXPECT_LT would pass
        // unnoticed. The positions asserted here and below rule that out for the texts they stand
        // for.
        ASSERT_NE(cvn, std::string::npos) << plain;
        ASSERT_NE(vst, std::string::npos) << cap.text();
        EXPECT_LT(cvn, cdi);
        EXPECT_LT(cdi, fft);
        // The FFT line is looked up a second time, now in the coloured text, to get a position
        // that can be compared with vst and to check its colour.
        const size_t fft_line = cap.text().find("FFT: " + esc(r.fft_color) + r.fft_tag + esc('w') + "\n");
        ASSERT_NE(fft_line, std::string::npos) << cap.text();
        EXPECT_LT(fft_line, vst);
        EXPECT_LT(vst, cap.text().find("MULv2:"));
    }
}

TEST(InfoScreens, ModulesLibraryShowsEachBuildsHntTagBetweenFftAndVst) {
    const struct {
        BuildId id;
        const char* tag;
        char color;
    } rows[] = {{BuildId::AVX2, "v2_AVX2", 'P'}, {BuildId::XOP, "v1_FMA4", 'P'}, {BuildId::AVX, "v2_AVX", 'R'},
                {BuildId::SSE41, "v1_SSE41", 'T'}, {BuildId::SSE3, "v1_SSE3", 'Y'}};
    for (const auto& r : rows) {
        nb::test::ScopedBuild build(r.id);
        Console::ScopedCapture cap;
        modules_library_screen();
        const std::string& t = cap.text();
        // The search takes in the colour, the tag, the return to 'w' and the newline, so a tag
        // that merely begins with the expected one does not match.
        const size_t hnt = t.find("HNT: " + esc(r.color) + r.tag + esc('w') + "\n");
        ASSERT_NE(hnt, std::string::npos) << nb::build_values(r.id).name << "\n" << t;
        EXPECT_LT(t.find("FFT: "), hnt);
        EXPECT_LT(hnt, t.find("VST: "));
    }
}

// The integer NTT's line follows the VST line: its kernel-set tag in the build's colour, then the blank line.
TEST(InfoScreens, ModulesLibraryNamesTheNttKernelSetOfEveryBuild) {
    const struct {
        BuildId id;
        const char* vst_tag;
        const char* ntt_tag;
        char color;
    } rows[] = {{BuildId::AVX2, "f64v2_AVX2", "i64v2_AVX2", 'P'}, {BuildId::XOP, "f64v1_XOP", "i64v1_XOP", 'P'},
                {BuildId::AVX, "f64v2_AVX", "i64v1_SSE42", 'T'},  {BuildId::SSE41, "f64v1_SSE41", "i64v0_x64", 'G'},
                {BuildId::SSE3, "f64v1_SSE3", "i64v0_x64", 'G'}};
    for (const auto& r : rows) {
        nb::test::ScopedBuild build(r.id);
        Console::ScopedCapture cap;
        modules_library_screen();
        const std::string vst = "VST: " + esc('P') + r.vst_tag + esc('w') + "\n";
        const std::string ntt = "NTT: " + esc(r.color) + r.ntt_tag + esc('w') + "\n";
        // The VST line, the 'w' escape, the NTT line and the blank line are searched for as one
        // piece, so nothing else may be printed between them.
        EXPECT_NE(cap.text().find(vst + esc('w') + ntt + "\n"), std::string::npos) << r.ntt_tag << "\n" << cap.text();
    }
}

TEST(InfoScreens, CompilationOptionsWaitsOnceThenShowsTheFourScreensInOrder) {
    Console::ScopedCapture cap;
    // A single ENTER is all the input there is, enough for the one pause expected before the
    // screens.
    Console::ScopedInput in("\n");
    compilation_options_menu();
    const std::string plain = nb::test::without_escapes(cap.text());
    const size_t pause = plain.find("Press ENTER to continue . . .");
    // The newline in front ties each title to the start of a line, so the same words inside a
    // sentence do not count.
    const size_t a = plain.find("\nGlobal Feature Controls\n");
    const size_t b = plain.find("\nnumbrook Top Level\n");
    const size_t c = plain.find("\nObjects Library\n");
    const size_t d = plain.find("\nModules Library\n");
    ASSERT_NE(pause, std::string::npos);
    // Only the last title needs this assertion in the chain below. If a, b or c were npos, it
    // could not be less than the position after it, and that comparison would fail.
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(pause, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    // Searching on from just past the first prompt shows that no second one follows.
    EXPECT_EQ(plain.find("Press ENTER", pause + 1), std::string::npos);
    EXPECT_EQ(plain.find("Like any other program, numbrook is highly configurable at compile-time."), 0u);
}

TEST(InfoScreens, ObjectsLibraryRows) {
    Console::ScopedCapture cap;
    objects_library_screen();
    const std::string plain = nb::test::without_escapes(cap.text());
    // This screen puts its values at column 24: "    Extra Precision" has 19 characters and gets
    // five spaces.
    auto row24 = [](const char* label, const char* value) {
        std::string l = label;
        l.resize(24, ' ');
        return l + value;
    };
    // No build is selected for this test, so these rows are expected under whichever one is
    // current.
    for (const std::string& line : {row24("cdi Binary Size", "64 bits"), row24("cdi Decimal Size", "19 digits"),
                                    row24("Verbose Status", "Disabled"), row24("    Basecase clen", "20 words"),
                                    row24("    Extra Precision", "2 words"), row24("    Addition Buffer", "128 words"),
                                    row24("    Malloc Extra", "4 words")}) {
        EXPECT_TRUE(has_line(plain, line)) << line;
    }
}

TEST(InfoScreens, PairTableRightAlignsBothColumns) {
    Console::ScopedCapture cap;
    print_u64_pair_table({{1, 22}, {18446744073709551615ull, 0}});
    // Each column is 12 characters wide. The largest 64-bit value has 20 digits, so it overruns
    // the first column uncut and moves the second to the right, which still takes its own 12.
    EXPECT_EQ(nb::test::without_escapes(cap.text()), "           1          22\n18446744073709551615           0\n");
}

}  // namespace
