/*
 * Prints the program's fixed texts and its report of build facts, all through Console. Most
 * figures are literals written here; the ones that vary come from the values of the running build,
 * its id, or the info functions of the other modules. The compilation report is a chain of four
 * screens, each opening with the same ruled heading and leaving its rows to small helpers that fix
 * the column width and colour. Colour is shared console state: a block sets it once, its lines
 * pass a blank colour, and the block puts 'w' back at its end.
 */
#include "app/info_screens.h"

#include <cstdio>
#include <string>

#include "bignum/basic_int.h"
#include "bignum/karatsuba.h"
#include "bignum/mul1.h"
#include "fft/fft_size_table.h"
#include "fft_table/tfft_variants.h"
#include "hnt/hnt_sizes.h"
#include "ntt/ntt64_prime_sets.h"
#include "radix/digit_kernels.h"
#include "runtime/build_values.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/threads.h"
#include "storage/raid_path_file.h"
#include "vst/vst_tables.h"

namespace {

// The SSE builds keep 16-byte vectors, so their series nodes carry two words less.
bool narrow_vector_build() {
    // This is not the same split as tfft_variant(): the AVX build also carries the table-based FFT
    // but keeps the full memory figures. Neither test can stand in for the other.
    const nb::BuildId id = nb::this_build_id();
    return id == nb::BuildId::SSE3 || id == nb::BuildId::SSE41;
}

// Sets no colour of its own, so it appears in the colour of the calling screen. Callers must
// therefore print it before they go back to 'w'.
void print_disclaimer() {
    Console::println("Disclaimer:", ' ');
    Console::println("This software is provided \"as is\", without any guarantee made to its", ' ');
    Console::println("suitability or fitness for any particular use. It may contain bugs so use", ' ');
    Console::println("of this program is at your own risk. I take no responsibility for any", ' ');
    Console::println("damage that may unintentionally be caused through its use.", ' ');
}

// Leaves the colour at 'w', which the plain lines of the screen body rely on. The newline added to
// the title makes the blank line below it.
void screen_head(const char* title) {
    Console::println(std::string(64, '='), 'T');
    Console::println(std::string(title) + "\n", 'Y');
    Console::apply_color('w');
}

// The word and its colour both come from the one flag, so a row can't show "Enabled" in red.
void enabled_row(const char* label, bool enabled) {
    Console::println_label_value_padded(40, label, enabled ? "Enabled" : "Disabled", enabled ? 'G' : 'R');
}

// The width is a parameter because the screens use different label columns: 24, 32 or 40
// characters.
void words_row(unsigned width, const char* label, int64_t words) {
    Console::println_label_i64_grouped_unit_padded(width, label, words, "words", 'G');
}

}  // namespace

void print_banner() {
    // print leaves the line open, so the version lands directly behind the "v": "numbrook v0.6.7
    // Build 9457".
    Console::print("numbrook v", 'g');
    Console::println(kProgramVersion, ' ');
    Console::print("\n", ' ');
    Console::apply_color('w');
    Console::println("Distribute Freely - Please Report any Bugs\n", ' ');
    // The name comes from the build that is running, so the same banner code shows a different
    // tuning in each build.
    Console::println_label_value("Tuning", std::string(" Linux - ") + nb::this_build().name, 'G');
    Console::print("\n\n", ' ');
}

void warning_screen() {
    Console::print("\n\n", ' ');
    Console::println("A Word of Warning...\n", 'Y');
    Console::apply_color('T');
    Console::println("Performing large multi-threaded computations using this program may", ' ');
    Console::println("subject your computer to extremely high levels of stress for extended", ' ');
    Console::println("periods of time. To protect your computer, MAKE SURE that your hardware", ' ');
    Console::println("is stable and fit before performing large computations. I will take", ' ');
    Console::println("absolutely no responsibility for any damage that may be caused by this", ' ');
    Console::println("program.\n\n", ' ');
    print_disclaimer();
    Console::apply_color('w');
}

void about_screen() {
    Console::print("\n\n", ' ');
    Console::println("numbrook\n", 'G');
    Console::apply_color('g');
    Console::println_label_value("Version", kProgramVersion, ' ');
    Console::print("\n", ' ');
    Console::apply_color('T');
    Console::println("numbrook is a number-crunching program that can compute", ' ');
    Console::println("various mathematical constants.\n", ' ');
    Console::println("It began as a small program that computed only the", ' ');
    Console::println("Euler-Mascheroni constant.", ' ');
    Console::println("It has since gained the ability to compute other constants.\n", ' ');
    Console::println("For all overclockers:", ' ');
    Console::println("numbrook is also a multi-threaded Pi benchmark that puts", ' ');
    Console::println("every core and the memory of your machine to work.\n", ' ');
    print_disclaimer();
    Console::apply_color('w');
}

// Gives the warning screen the signature of a command handler. The arguments are ignored, and 0 is
// returned whatever they hold; command_about does the same for the About screen.
int32_t command_warning(CommandArgs&) {
    warning_screen();
    return 0;
}

int32_t command_about(CommandArgs&) {
    about_screen();
    return 0;
}

void compilation_options_menu() {
    Console::apply_color('G');
    Console::println("Like any other program, numbrook is highly configurable at compile-time.", ' ');
    Console::println("Below is a partial list of compilation options used for this binary.\n", ' ');
    Console::apply_color('w');
    // Holds the introduction on the display until the user goes on. This function adds no further
    // pause between the four screens that follow.
    Console::pause(' ');
    Console::print("\n", ' ');
    global_feature_controls_screen();
    top_level_options_screen();
    objects_library_screen();
    modules_library_screen();
}

// Each flag is a literal, not a query of the build, so the screen reads the same in every build.
// When a feature is switched on or off elsewhere, its row has to be changed here by hand.
void global_feature_controls_screen() {
    screen_head("Global Feature Controls");
    Console::println("Assertions:", ' ');
    enabled_row("    Array Overrun Detection", true);
    enabled_row("    Parameter Assertions", false);
    enabled_row("    Result Assertions", true);
    enabled_row("    Alignment Assertions", false);
    Console::print("\n", ' ');
    Console::println("Developer:", ' ');
    enabled_row("    Developer Toolbox", false);
    enabled_row("    Crash Debugging", false);
    enabled_row("    Catch Exceptions", true);
    enabled_row("    Allocation Heap Failure Dumps", false);
    enabled_row("    Swap File Safety Buffer", true);
    enabled_row("    Print All The Things!!!", false);
    enabled_row("    Show Memory Breakdowns", false);
    enabled_row("    Show Disk Usage", false);
    enabled_row("    Allow Checkpoint Hashfails", false);
    enabled_row("    Force Low VST Threshold", false);
    enabled_row("    Enable SRTv2 Fixup Printing", false);
    Console::print("\n", ' ');
    Console::println("Toggleable Features*:", ' ');
    enabled_row("    Pi - Reduced Memory Mode", false);
    enabled_row("    Euler-Mascheroni Constant", true);
    enabled_row("    EulerGamma Parameter Override", false);
    enabled_row("    BBP Digit Extractor for Pi", false);
    enabled_row("    Legacy x86", false);
    enabled_row("    x64 SSE4.1 ~ Quenna", false);
    enabled_row("    x64 XOP ~ Dovrel", true);
    enabled_row("    x64 AVX2 ~ Zephro", true);
    enabled_row("    x64 AVX512-DQ ~ TBA", false);
    Console::print("\n", ' ');
    Console::println("*Includes experimental, incomplete, and deprecated features.\n", ' ');
}

namespace {

// One heading of the algorithm list with up to three rows. Slots that an entry doesn't fill are
// zero-initialised and have a null label, so they must not be printed.
struct AlgorithmSection {
    const char* title;
    struct Row {
        const char* label;
        int64_t words;
        bool overhead;  // a memory-overhead row: two words less in the SSE builds
    } rows[3];
    // Number of rows in use, written by hand and not derived from the initialiser. It has to match
    // the rows given and stay within 0 to 3; a fourth row needs a larger array too.
    int count;
};

// Printed in this order. The Log entry has no rows on purpose: a count of 0 is what makes
// print_algorithm_section write the division cost in their place.
const AlgorithmSection kSections[] = {
    {"e - Taylor", {{"    BSR Memory Overhead", 6, true}, {"    BSR End Threshold", 16, false}}, 2},
    {"Pi - Chudnovsky", {{"    BSR Memory Overhead", 19, true}, {"    BSR End Threshold", 8, false}}, 2},
    {"Pi - Ramanujan", {{"    BSR Memory Overhead", 19, true}, {"    BSR End Threshold", 12, false}}, 2},
    {"ArcCoth - Binary Splitting", {{"    BSR Memory Overhead", 11, true}}, 1},
    {"Log - Formula Generator", {}, 0},
    {"Zeta(3) - Amdeberhan-Zeiberger 2",
     {{"    BSR Memory Overhead", 37, true}, {"    BSR End Threshold", 6, false}}, 2},
    {"Zeta(3) - Amdeberhan-Zeiberger 1",
     {{"    BSR Memory Overhead", 24, true}, {"    BSR End Threshold", 12, false}}, 2},
    {"ArcSinlemn - Binary Splitting", {{"    BSR Memory Overhead", 15, true}, {"    BSR End Threshold", 8, false}}, 2},
    {"Catalan - Lupas", {{"    BSR Memory Overhead", 21, true}, {"    BSR End Threshold", 10, false}}, 2},
    {"Catalan - Huvent", {{"    BSR Memory Overhead", 60, true}}, 1},
    {"EulerGamma - Brent-McMillan",
     {{"    AB BSR Memory Overhead", 18, true},
      {"    C  BSR Memory Overhead", 17, true},
      {"    C  BSR End Threshold", 8, false}},
     3},
};

void print_algorithm_section(const AlgorithmSection& s, bool narrow) {
    Console::println(s.title, ' ');
    // The cost is a fraction and not a number of words, so it can't be an ordinary row. "%f"
    // writes six decimals, which turns 0.7813 into "0.781300" and fits the buffer easily.
    if (s.count == 0) {
        char cost[32];
        std::snprintf(cost, sizeof cost, "%f", 0.7813);
        Console::println_label_value_padded(32, "    Division Cost", cost, 'G');
    }
    for (int i = 0; i < s.count; ++i) {
        const AlgorithmSection::Row& r = s.rows[i];
        // Only overhead rows shrink. For "e - Taylor" a narrow build shows 6 - 2 = 4 words of
        // overhead, while the end threshold stays at 16. The parentheses are needed because ?:
        // binds more loosely than the subtraction.
        words_row(32, r.label, r.words - (r.overhead && narrow ? 2 : 0));
    }
    Console::print("\n", ' ');
}

}  // namespace

void top_level_options_screen() {
    screen_head("numbrook Top Level");
    Console::println_label_value_padded(24, "Compilation Mode", "Single Module", 'G');
    Console::println_label_value_padded(24, "Modules Library", "Statically Linked", 'G');
    Console::print("\n", ' ');
    Console::println_label_value_padded(24, "InvSqrt Purturb", "Enabled", 'G');
    Console::println_label_value_padded(24, "Reciprocal Purturb", "Enabled", 'G');
    Console::print("\n", ' ');
    // Asked once and handed down, so all sections of one screen use the same vector width.
    const bool narrow = narrow_vector_build();
    for (const AlgorithmSection& s : kSections) print_algorithm_section(s, narrow);
}

void objects_library_screen() {
    screen_head("Objects Library");
    Console::println_label_i64_grouped_unit_padded(24, "cdi Binary Size", 64, "bits", 'G');
    // 19 is the largest count of decimal digits that always fits in 64 bits: 10^19 - 1 is below
    // 2^64, about 1.84 * 10^19, but 10^20 - 1 is not.
    Console::println_label_i64_grouped_unit_padded(24, "cdi Decimal Size", 19, "digits", 'G');
    Console::println_label_value_padded(24, "Verbose Status", "Disabled", 'R');
    Console::print("\n", ' ');
    Console::println("ExactFloat:", ' ');
    words_row(24, "    Basecase clen", 20);
    Console::print("\n", ' ');
    Console::println("BigFloat:", ' ');
    words_row(24, "    Extra Precision", 2);
    words_row(24, "    Addition Buffer", 128);
    Console::print("\n", ' ');
    Console::println("SwapFloat:", ' ');
    words_row(24, "    Malloc Extra", 4);
    Console::print("\n", ' ');
}

namespace {

// "Mar  5 2025" -> "Mar 5 2025"
std::string compile_date() {
    // __DATE__ has a fixed layout of 11 characters: month at 0, day at 4, year at 7. A day below
    // 10 is padded with a space, which is dropped here. The date is that of compiling this source
    // file, so a rebuild that doesn't recompile it keeps the earlier date.
    const std::string d = __DATE__;
    std::string day = d.substr(4, 2);
    if (day[0] == ' ') day.erase(0, 1);
    return d.substr(0, 3) + " " + day + " " + d.substr(7);
}

void print_build_facts() {
    const nb::BuildValues& b = nb::this_build();
    // This text is separate from kProgramVersion, which writes the same numbers in another form. A
    // version change has to touch both.
    Console::println_label16_value("Build Version", "0.6.7.9457", 'G');
    Console::println_label16_value("Target Machine", std::string("Linux - ") + b.name, 'G');
#if defined(__clang__)
    // Clang is tested for first because it defines __GNUC__ as well; with the order reversed it
    // would be reported as GCC.
    Console::println_label16_value("Compiler", "Clang", 'T');
    Console::println_label16_value("Version", std::to_string(__clang_major__) + "." +
                                                  std::to_string(__clang_minor__), 'T');
#else
    Console::println_label16_value("Compiler", "GCC", 'T');
    Console::println_label16_value("Version", std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__), 'T');
#endif
    Console::println_label16_value("Compile Date", compile_date(), 'Y');
    Console::print("\n", ' ');
    Console::println_label_i64_grouped_unit_padded(16, "Pointer Size", 64, "bits", 'G');
    Console::println_label_i64_grouped_unit_padded(16, "Index Size:    \t", 64, "bits", 'G');
    Console::println_label_i64_grouped_unit_padded(16, "Data Alignment:\t", b.alignment, "bytes", 'G');
    Console::print("\n", ' ');
}

}  // namespace

// The order of the calls is the order on the display. Each module prints its own lines, so a
// change to a module's text belongs in that module; only the literal rows are kept here.
void modules_library_screen() {
    screen_head("Modules Library");
    print_build_facts();
    ConsoleIO_module_info();
    Time_module_info();
    Threads_module_info();
    FileIO_module_info();
    RaidFile_module_info();
    Console::print("\n", ' ');
    Console::println_label16_value("LeadingZeros", "__builtin_clzll", 'G');
    Console::println_label16_value("TrailingZeros", "__builtin_ctzll", 'G');
    Console::println_label16_value("Mul32", "Default", 'w');
    // Taken from the values of the running build, unlike the "Default" rows around it.
    Console::println_label16_value("Mul64", nb::this_build().mul.umul_c64i, 'G');
    Console::print("\n", ' ');
    print_info_CVN_u64_forward();
    print_info_CVN_cdi_reverse();
    print_info_ADDv2();
    Console::println_label16_value("MulW c32i", "Default", 'w');
    Console::println_label16_value("MulW c64i", "Default", 'w');
    print_info_Mul1();
    print_info_MULB();
    // The SSE3, SSE4.1 and AVX builds carry the table-based FFT.
    if (tfft_variant()) {
        // Just one of the two FFT reports appears, matching the engine this build uses.
        tfft_print_module_info();
    } else {
        print_info_FFT();
    }
    hnt_print_module_info();
    vst_print_module();
    print_info_NTT();
    Console::print("\n", ' ');
    print_mulv2_thresholds();
}

namespace {

// The lengths, in words, at which the screen says squaring and multiplication go from basecase to
// Karatsuba, for the two word types c32i and c64i.
struct MulV2Row {
    nb::BuildId build;
    int64_t c32i_sqr, c32i_mul, c64i_sqr, c64i_mul;
};

// Fixed texts of the screen, one set per build; not read from the kernel thresholds.
const MulV2Row kMulV2[] = {
    {nb::BuildId::AVX2, 22, 14, 19, 19}, {nb::BuildId::XOP, 16, 18, 15, 15},
    {nb::BuildId::AVX, 22, 12, 19, 19},  {nb::BuildId::SSE41, 14, 16, 13, 13},
    {nb::BuildId::SSE3, 15, 14, 13, 13},
};

}  // namespace

void print_mulv2_thresholds() {
    // The first row, AVX2, doubles as the fallback for a build id without a row, so it has to stay
    // first. Otherwise the matching row replaces it: SSE4.1 shows 14 and 16 for c32i, then 13 and
    // 13 for c64i.
    MulV2Row row = kMulV2[0];
    for (const MulV2Row& r : kMulV2) {
        if (r.build == nb::this_build_id()) row = r;
    }
    Console::println("MULv2:", ' ');
    words_row(40, "    c32i_sqr: Basecase - Karatsuba", row.c32i_sqr);
    words_row(40, "    c32i_mul: Basecase - Karatsuba", row.c32i_mul);
    Console::print("\n", ' ');
    words_row(40, "    c64i_sqr: Basecase - Karatsuba", row.c64i_sqr);
    words_row(40, "    c64i_mul: Basecase - Karatsuba", row.c64i_mul);
    Console::print("\n\n", ' ');
}

// The first number is printed without a line end so that its partner follows on the same line. An
// empty table prints nothing.
void print_u64_pair_table(const std::vector<std::pair<uint64_t, uint64_t>>& table) {
    for (const auto& [a, b] : table) {
        Console::print_align_right(12, std::to_string(a), ' ');
        Console::println_align_right(12, std::to_string(b), ' ');
    }
}
