/*
 * Fixes the exact bytes the console writes and the way it reads, for narrow and wide streams. Most
 * tests swap in a capture and scripted input within one process, and compare texts and escapes
 * literally. Conversions between wide and narrow text are covered both in the strict form, which
 * raises beyond 127, and in the UTF-8 form used for paths. The real standard streams are tested in
 * child processes, because the orientation of a stream cannot be changed back once it is set.
 */
#include "runtime/console.h"
#include "runtime/utf8.h"
#include "runtime/exception.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The escapes written out by hand, independent of the console's own table.
const std::string kW = "\033[01;37m";
// Every test below that expects red, green or cyan builds its text from these three.
const std::string kR = "\033[01;31m";
const std::string kG = "\033[01;32m";
const std::string kT = "\033[01;36m";

struct ColorRow {
    char letter;
    const char* escape;
};

TEST(ConsoleColors, EveryLetterWritesItsEscapeBeforeTheText) {
    const ColorRow rows[] = {
        {'B', "\033[01;34m"}, {'G', "\033[01;32m"}, {'P', "\033[01;35m"}, {'R', "\033[01;31m"},
        {'T', "\033[01;36m"}, {'Y', "\033[01;33m"}, {'b', "\033[22;34m"}, {'g', "\033[22;32m"},
        {'p', "\033[22;35m"}, {'r', "\033[22;31m"}, {'t', "\033[22;36m"}, {'y', "\033[22;33m"},
        // Everything else is bold white: inside 'B'..'y', below 'B', above 'y', and non-ASCII.
        {'W', "\033[01;37m"}, {'w', "\033[01;37m"}, {'A', "\033[01;37m"}, {'z', "\033[01;37m"},
        {'{', "\033[01;37m"}, {'@', "\033[01;37m"}, {'a', "\033[01;37m"}, {'C', "\033[01;37m"},
        {'\x7f', "\033[01;37m"}, {'\x80', "\033[01;37m"}, {'\0', "\033[01;37m"},
    };
    for (const ColorRow& r : rows) {
        Console::ScopedCapture cap;
        // The return value counts the character printed and leaves the escape out.
        EXPECT_EQ(Console::print("x", r.letter), 1u) << "letter " << int(r.letter);
        EXPECT_EQ(cap.text(), std::string(r.escape) + "x") << "letter " << int(r.letter);
    }
}

TEST(ConsoleColors, BlankLetterAndDisabledColorsWriteNoEscape) {
    {
        Console::ScopedCapture cap;
        Console::print("abc", ' ');
        EXPECT_EQ(cap.text(), "abc");
    }
    // The flag is shared by the whole process and the capture does not restore it, so it is set
    // back before the check.
    Console::colors_enabled = false;
    Console::ScopedCapture cap;
    Console::print("abc", 'R');
    Console::apply_color('G');
    // The word and its newline remain; the colour and the return to white both disappear.
    Console::print_yes_no(true);
    Console::colors_enabled = true;
    EXPECT_EQ(cap.text(), "abcYes\n");
}

TEST(ConsoleColors, SetColorIgnoresTheFlagAndResetRestoresTerminalDefaults) {
    Console::ScopedCapture cap;
    Console::colors_enabled = false;
    // Unlike apply_color, set_color writes its escape even with colours switched off.
    Console::set_color('R');
    Console::colors_enabled = true;
    Console::reset_color();
    EXPECT_EQ(cap.text(), kR + "\033[39;49m");
}

TEST(ConsolePrint, FlushesEveryCallAndCountsCharacters) {
    Console::ScopedCapture cap;
    EXPECT_EQ(Console::print("", ' '), 0u);
    EXPECT_EQ(cap.text(), "");
    // An empty text writes nothing but still flushes once.
    EXPECT_EQ(cap.out.flushes, 1);
    EXPECT_EQ(Console::print(std::string("a\0b", 3), ' '), 3u);  // a string object keeps its length
    // Four letters and the newline; the green escape is not counted.
    EXPECT_EQ(Console::println("line", 'G'), 5u);
    EXPECT_EQ(Console::print_newline(), 1u);
    EXPECT_EQ(cap.text(), std::string("a\0b", 3) + kG + "line\n\n");
    // One flush for the empty text, one for "a\0b", two for the coloured line (escape, then text)
    // and one for the newline.
    EXPECT_EQ(cap.out.flushes, 5);  // the colour escape is flushed on its own
}

TEST(ConsolePrint, ClearLineBlanksTheWholeWidth) {
    Console::ScopedCapture cap;
    Console::clear_line(79);
    // 79 blanks between two carriage returns; the second one leaves the cursor at the start of the
    // cleared line.
    ASSERT_EQ(cap.text().size(), 81u);
    EXPECT_EQ(cap.text(), "\r" + std::string(79, ' ') + "\r");
}

// Wide texts are paths, the user's data: a narrow stream gets them as UTF-8, nothing refused.
TEST(ConsolePrintWide, NarrowStreamGetsUtf8) {
    Console::ScopedCapture cap;
    EXPECT_EQ(Console::println_w(L"path/a.txt", ' '), 11u);
    EXPECT_EQ(cap.text(), "path/a.txt\n");
    cap.clear();
    // The count is in wide characters, 7, while the UTF-8 output takes 3 + 2 + 1 + 3 + 4 = 13
    // bytes.
    EXPECT_EQ(Console::print_w(L"caf\u00e9/\u65e5\U0001F600", ' '), 7u);
    EXPECT_EQ(cap.text(), "caf\xc3\xa9/\xe6\x97\xa5\xf0\x9f\x98\x80");
}

TEST(ConsolePrintWide, WideStreamTakesEveryCharacter) {
    // The argument makes the captured stream wide, so the text lands in wtext() and the narrow
    // side stays empty.
    Console::ScopedCapture cap(true);
    EXPECT_EQ(Console::print_w(L"caf\u00e9", ' '), 4u);
    EXPECT_EQ(cap.wtext(), L"caf\u00e9");
    EXPECT_EQ(cap.text(), "");
}

TEST(DirectConversion, CharactersUpTo127PassUnchanged) {
    std::wstring all;
    std::string all_bytes;
    // Starts at 0 on purpose: the conversions must go by the string's length and not stop at a
    // zero character.
    for (int c = 0; c <= 127; ++c) {
        all += wchar_t(c);
        all_bytes += char(c);
    }
    EXPECT_EQ(w_to_a_direct(all), all_bytes);
    EXPECT_EQ(a_to_w_direct(all_bytes), all);
    EXPECT_EQ(w_to_a_direct(L""), "");
    EXPECT_EQ(a_to_w_direct(""), L"");
}

struct RefusedWide {
    std::wstring text;
    const char* shown;
};

TEST(DirectConversion, WideCharacterAbove127RaisesNamingTheText) {
    // The refused character is shown in hex with at least four digits, and its neighbours stay
    // readable. The row with wchar_t(-1) matters because wchar_t is signed here: a plain signed
    // comparison with 127 would let it through.
    const RefusedWide rows[] = {
        {std::wstring(L"a") + wchar_t(128), "Refused text: \"a<U+0080>\""},
        {std::wstring(L"x") + wchar_t(-1) + L"y", "Refused text: \"x<U+FFFFFFFF>y\""},
        {L"\u4e2d", "Refused text: \"<U+4E2D>\""},
    };
    for (const RefusedWide& r : rows) {
        Console::ScopedCapture cap;
        try {
            w_to_a_direct(r.text);
            // Without this, a conversion that returned normally would skip the catch block and
            // pass unnoticed.
            ADD_FAILURE() << "no exception for " << r.shown;
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.text, r.shown);
            EXPECT_STREQ(e.message, "w_to_a_direct(): Direct Conversion of > 127 wchar_t to char.");
            EXPECT_EQ(e.code, nm_code::invalid_parameters);
        }
        // The message also reaches the console in red, apart from the exception, while the refused
        // text is carried by the exception alone.
        EXPECT_EQ(cap.text(), "\n" + kR + "w_to_a_direct(): Direct Conversion of > 127 wchar_t to char.\n" + kW);
    }
}

TEST(DirectConversion, NarrowByteAbove127RaisesNamingTheText) {
    Console::ScopedCapture cap;
    try {
        // char is signed on x86, so the byte 0x80 is a negative value and must be refused as well.
        a_to_w_direct("ok\x80");
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.text, "Refused text: \"ok<0x80>\"");
        EXPECT_STREQ(e.message, "a_to_w_direct(): Direct Conversion of > 127 char to wchar_t.");
    }
    EXPECT_EQ(cap.text(), "\n" + kR + "a_to_w_direct(): Direct Conversion of > 127 char to wchar_t.\n" + kW);
}

TEST(ConsoleReadLine, ReadsLinesUntilTheEndOfInput) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(std::string("first\n\nlast"));
    EXPECT_EQ(Console::read_line(' '), "first");
    // The first line ended with a newline, so the end has not been met yet although little input
    // is left.
    EXPECT_FALSE(Console::input_ended());
    EXPECT_EQ(Console::read_line(' '), "");
    EXPECT_EQ(Console::read_line(' '), "last");  // the characters read before the end
    EXPECT_TRUE(Console::input_ended());
    // After the end a read gives an empty string, just as the blank line above did; input_ended()
    // is what tells them apart.
    EXPECT_EQ(Console::read_line(' '), "");
    EXPECT_EQ(cap.text(), "");  // a blank colour writes no escape
}

TEST(ConsoleReadLine, TypedTextShowsInTheColourThenDefault) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(std::string("abc\n"));
    EXPECT_EQ(Console::read_line('T'), "abc");
    // The typed text itself is not written by the console; it just sets the colour before reading
    // and returns to white after it.
    EXPECT_EQ(cap.text(), kT + kW);
}

TEST(ConsoleReadLine, WideAndNarrowInputConvertBothWays) {
    {
        Console::ScopedInput in(std::wstring(L"wide\nline\n"));
        // A wide source can serve narrow and wide reads in turn, one line per call.
        EXPECT_EQ(Console::read_line(' '), "wide");
        EXPECT_EQ(Console::read_line_w(' '), L"line");
    }
    {
        Console::ScopedInput in(std::string("narrow\n"));
        EXPECT_EQ(Console::read_line_w(' '), L"narrow");
    }
    // A typed path keeps its bytes: UTF-8 decoded, a stray byte carried through unchanged.
    Console::ScopedInput in(std::string("na\xc3\xafve\nx\xff\n"));
    EXPECT_EQ(Console::read_line_w(' '), L"na\u00efve");
    // The byte 0xff is not valid UTF-8, yet it must survive the way to wide text and back, or a
    // path holding it could no longer be opened.
    EXPECT_EQ(w_to_utf8(Console::read_line_w(' ')), "x\xff");
}

TEST(ConsolePrinters, ErrorLineKeepsRedOnlyWhenAsked) {
    Console::ScopedCapture cap;
    Console::print_error("disk gone", false);
    EXPECT_EQ(cap.text(), "\n" + kR + "disk gone\n" + kW);
    cap.clear();
    Console::print_error("disk gone", true);
    // With true the closing white escape is missing, so text printed next without a colour of its
    // own stays red.
    EXPECT_EQ(cap.text(), "\n" + kR + "disk gone\n");
}

TEST(ConsolePrinters, LabelValueLines) {
    Console::ScopedCapture cap;
    // "errno" and ": " are 7 characters, "13" adds 2 and the newline 1; the three escapes are not
    // counted.
    EXPECT_EQ(Console::println_label_value("errno", "13", 'G'), 10u);
    EXPECT_EQ(cap.text(), kW + "errno: " + kG + "13" + kW + "\n");
    cap.clear();
    Console::print_label_value("Mode", "x", ' ');
    // A blank colour drops the white around the label as well, not just the colour of the value.
    EXPECT_EQ(cap.text(), "Mode: x");
    cap.clear();
    Console::println_label_value_w("Path", L"/tmp/p", 'T');
    EXPECT_EQ(cap.text(), kW + "Path: " + kT + "/tmp/p" + kW + "\n");
}

TEST(ConsolePrinters, YesNoAndPassFail) {
    Console::ScopedCapture cap;
    Console::print_yes_no(true);
    Console::print_yes_no(false);
    Console::print_pass_fail(true);
    Console::print_pass_fail(false);
    Console::println_pass_fail(true);
    Console::println_pass_fail(false);
    // The place of the newline differs: print_yes_no returns to white first and then ends the
    // line, while println_pass_fail ends the line before it returns to white.
    EXPECT_EQ(cap.text(), kG + "Yes" + kW + "\n" + kR + "No" + kW + "\n" + kG + "Passed" + kW + kR + "Failed" + kW +
                              kG + "Passed\n" + kW + kR + "Failed\n" + kW);
}

TEST(ConsolePrinters, PauseReadsOneLineAndReturnsAtEndOfInput) {
    Console::ScopedCapture cap;
    Console::ScopedInput in(std::string("anything\nnext\n"));
    Console::pause('Y');
    // pause writes no newline of its own; on a terminal the typed ENTER moves the cursor on.
    EXPECT_EQ(cap.text(), "\033[01;33mPress ENTER to continue . . ." + kT + kW);
    EXPECT_EQ(Console::read_line(' '), "next");  // exactly one line was taken
    Console::pause(' ');                          // end of input: returns at once
    EXPECT_TRUE(Console::input_ended());
}

TEST(ConsolePrinters, Hex32PrintsLowNibbleFirst) {
    unsigned char bytes[32];
    // For i up to 14 the high digit is i and the low one i + 1, so swapped digits would show. At i
    // = 15 the sum is 256, which the cast wraps to 0.
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i * 17 + 1);
    std::string expected;
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        // The remainder is the low half of the byte and goes first, the reverse of the usual way
        // to write hex.
        expected += hex[bytes[i] % 16];
        expected += hex[bytes[i] / 16];
    }
    Console::ScopedCapture cap;
    Console::print_hex32(bytes);
    EXPECT_EQ(cap.text(), expected);
    EXPECT_EQ(cap.text().substr(0, 4), "1021");  // 0x01 -> "10", 0x12 -> "21"
}

// The default output and input are the process's standard streams. These run in a child process whose
// stdin/stdout are files, so the real streams can be made narrow or wide without touching this process.
std::string temp_path(const char* tag) {
    static int serial = 0;
    return testing::TempDir() + "nb_console_" + tag + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

// Deletes the file after reading it, so a path can be read once; a missing file gives an empty
// string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Runs in the child and reports through its exit code: 2 when a file cannot be opened, 3 when the
// end of input or the stream's orientation is not as expected.
void narrow_streams_child(const std::string& in_path, const std::string& out_path) {
    if (!std::freopen(in_path.c_str(), "r", stdin) || !std::freopen(out_path.c_str(), "w", stdout)) std::exit(2);
    Console::print("out ", 'G');
    const std::string a = Console::read_line(' ');
    const std::string b = Console::read_line(' ');
    // Taken right after the second read, which met the end because "second" has no newline.
    const bool ended_after_b = Console::input_ended();
    Console::println("[" + a + "|" + b + "]", ' ');
    // fwide with 0 only asks for the orientation, and a negative answer means a byte stream. exit
    // also flushes stdout, without which the output file could be incomplete.
    std::exit(ended_after_b && std::fwide(stdout, 0) < 0 ? 0 : 3);
}

void wide_streams_child(const std::string& in_path, const std::string& out_path) {
    // The locale must be set before the streams become wide, since it decides how their characters
    // are encoded and decoded.
    if (!std::setlocale(LC_ALL, "C.UTF-8")) std::exit(4);
    if (!std::freopen(in_path.c_str(), "r", stdin) || !std::freopen(out_path.c_str(), "w", stdout)) std::exit(2);
    // This has to follow freopen, which clears the orientation, and precede the first read or
    // write, which would otherwise fix it.
    std::fwide(stdin, 1);
    std::fwide(stdout, 1);
    Console::print("out ", 'G');           // narrow text, widened byte by byte
    Console::print_w(L"caf\u00e9 ", ' ');  // a wide stream takes any character
    const std::wstring line = Console::read_line_w(' ');
    Console::println_w(L"[" + line + L"]", ' ');
    std::exit(0);
}

TEST(ConsoleStandardStreamsDeathTest, NarrowStreamsReadAndWriteBytes) {
    const std::string in = temp_path("in"), out = temp_path("out");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the child opens it.
    std::ofstream(in) << "first\nsecond";
    EXPECT_EXIT(narrow_streams_child(in, out), testing::ExitedWithCode(0), "");
    // One green escape in front of "out " is expected; the second text is printed with a blank
    // colour and adds none.
    EXPECT_EQ(read_file(out), kG + "out [first|second]\n");
    std::remove(in.c_str());
}

TEST(ConsoleStandardStreamsDeathTest, WideStreamsTakeTheWideBranches) {
    const std::string in = temp_path("in"), out = temp_path("out");
    std::ofstream(in) << "na\xc3\xafve\n";  // UTF-8 in the file, one wide character after decoding
    EXPECT_EXIT(wide_streams_child(in, out), testing::ExitedWithCode(0), "");
    // The wide characters come out as UTF-8 again, which shows that the file was decoded and not
    // passed on byte by byte.
    EXPECT_EQ(read_file(out), kG + "out caf\xc3\xa9 [na\xc3\xafve]\n");
    std::remove(in.c_str());
}

}  // namespace
