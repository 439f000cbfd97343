/*
 * Checks how the launcher finds its own folder, builds the shell command and turns the build's end
 * into an exit status. The first tests work on text and paths alone; the ProbeFolder tests run a
 * real shell on a probe program standing where a build would, and read back from a file the
 * arguments it got. Launcher arguments and the launcher's own file are process-wide state, so
 * small objects and the fixture set them and clear them again. Both are kept as bare pointers, so
 * the strings behind them must live as long as they are in use.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "runtime/console.h"
#include "runtime/text_format.h"

#ifndef NB_ARG_PROBE_PATH
#error "NB_ARG_PROBE_PATH must name the argument probe program"
#endif

namespace fs = std::filesystem;

namespace {

// Saves an argument vector for the launcher for the life of the object.
class LauncherArgs {
public:
    // The pointers lead into the strings of args_, which must not change afterwards. The closing
    // null pointer is not counted in argc, as in a real argument vector.
    explicit LauncherArgs(std::vector<std::string> args) : args_(std::move(args)) {
        for (auto& a : args_) ptrs_.push_back(a.data());
        ptrs_.push_back(nullptr);
        save_launcher_args(static_cast<int>(args_.size()), ptrs_.data());
    }
    // Clears the saved arguments instead of restoring earlier ones, so these objects are not meant
    // to be nested.
    ~LauncherArgs() { save_launcher_args(0, nullptr); }

private:
    std::vector<std::string> args_;
    std::vector<char*> ptrs_;
};

TEST(CommandLine, PathSeparators) {
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_TRUE(is_path_separator('\\'));
    for (char c : {'a', ':', '.', ' ', '\0'}) EXPECT_FALSE(is_path_separator(c)) << int(c);
}

// Sets the launcher's own file for the life of the object.
class LauncherFile {
public:
    // Registers path_, not the parameter, because set_launcher_file keeps only the pointer.
    explicit LauncherFile(std::string path) : path_(std::move(path)) { set_launcher_file(path_.c_str()); }
    ~LauncherFile() { set_launcher_file(nullptr); }

private:
    std::string path_;
};

TEST(CommandLine, TheBuildsAreBesideTheLaunchersRealFile) {
    // Whatever argument 0 says (a link beside another folder, a bare name, nothing), the running file.
    const std::string self_dir = fs::canonical("/proc/self/exe").parent_path().string() + "/";
    // No override is set here, so the folder comes from /proc/self/exe, which is the test program
    // itself, and argument 0 has no say.
    for (const char* arg0 : {"./nb-link", "/opt/nb/numbrook", "bin/numbrook", "numbrook", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(launcher_directory(arg0), self_dir) << (arg0 ? arg0 : "(null)");

    // With a known own file only its text is cut after the last separator, so the files need not
    // exist: "/numbrook" gives "/". With an empty one, a path that realpath cannot resolve is cut
    // as written, at the last separator of either kind: "tools\nb/numbrook" gives "tools\nb/". A
    // bare name returns empty before realpath is asked.
    struct Case {
        std::string own;
        const char* arg0;
        std::string folder;
    } cases[] = {
        {"/x/build/bin/numbrook", "./nb-link", "/x/build/bin/"},
        {"/x/build/bin/numbrook", "numbrook", "/x/build/bin/"},
        {"/numbrook", nullptr, "/"},
        // No /proc: argument 0 as written where it names no file, its folder for a bare name unknown.
        {"", "/opt/nb/numbrook", "/opt/nb/"},
        {"", "C:\\nb\\numbrook", "C:\\nb\\"},
        {"", "tools\\nb/numbrook", "tools\\nb/"},
        {"", "numbrook", ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_directory(c.own, c.arg0), c.folder) << c.own << " | " << (c.arg0 ? c.arg0 : "(null)");
}

TEST(CommandLine, WithoutProcALinkIsFollowedToItsTarget) {
    // A writable array, since mkdtemp puts the final name in place of the X's.
    char tmpl[] = "/tmp/nb-link-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    fs::create_directories(dir / "real" / "bin");
    // An empty file is enough: realpath only needs the link's target to exist.
    std::ofstream(dir / "real" / "bin" / "numbrook") << "";
    fs::create_symlink(dir / "real" / "bin" / "numbrook", dir / "nb-link");
    const std::string link = (dir / "nb-link").string();
    EXPECT_EQ(launcher_directory("", link.c_str()), (dir / "real" / "bin").string() + "/");
    fs::remove_all(dir);
}

TEST(CommandLine, QuotedPathAndArguments) {
    // Inside the quotes spaces stay as they are and a dollar sign gets a backslash, so the folder
    // "/a b/$x/" appears as "/a b/\$x/". An empty argument becomes a pair of quotes, without which
    // the shell would drop it.
    struct Case {
        std::vector<std::string> argv;
        std::string command;
    } cases[] = {
        {{"/opt/nb/numbrook"}, "\"/opt/nb/Binaries/x64 AVX ~ Marisk.out\""},
        {{"/opt/nb/numbrook", "bench", "25m"}, "\"/opt/nb/Binaries/x64 AVX ~ Marisk.out\" \"bench\" \"25m\""},
        {{"/a b/$x/numbrook", ""}, "\"/a b/\\$x/Binaries/x64 AVX ~ Marisk.out\" \"\""},
        {{"/opt/nb/numbrook", "say \"hi\"", "a\\b", "$HOME", "`id`"},
         "\"/opt/nb/Binaries/x64 AVX ~ Marisk.out\" \"say \\\"hi\\\"\" \"a\\\\b\" \"\\$HOME\" \"\\`id\\`\""},
    };
    for (const auto& c : cases) {
        LauncherArgs args(c.argv);
        // The folder is taken from the launcher's own file, not from argument 0, so the made-up
        // path has to be set here as well.
        LauncherFile own(c.argv[0]);
        EXPECT_EQ(build_command_line("x64 AVX ~ Marisk"), c.command);
    }
    // The loop's override is gone by now, so the bare name leads to the folder of the running test
    // program.
    LauncherArgs bare({"numbrook"});
    const std::string self_dir = fs::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(build_command_line("x64 SSE3 ~ Telvara"), "\"" + self_dir + "Binaries/x64 SSE3 ~ Telvara.out\"");
}

TEST(CommandLine, WaitStatusToExitStatus) {
    // Linux keeps the exit code in bits 8 to 15 of a wait status and the killing signal in the low
    // 7 bits: 3 << 8 gives 3, while plain SIGKILL (9) gives 128 + 9 = 137. The -1 is no such
    // status but run_through_shell's mark for having none.
    struct Case {
        int wait_status;
        int exit_status;
    } cases[] = {
        {0, 0}, {3 << 8, 3}, {255 << 8, 255}, {127 << 8, 127}, {SIGKILL, 128 + SIGKILL}, {SIGSEGV, 128 + SIGSEGV},
        {-1, 127},
    };
    for (const auto& c : cases) EXPECT_EQ(exit_status_of(c.wait_status), c.exit_status) << c.wait_status;
}

// A launcher folder with "Binaries/" whose build files are the probe program. The folder's own name
// has characters the shell would otherwise interpret.
class ProbeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/nb launch $HOME `x` \"q\" XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directory(dir_ / "Binaries");
        // The link carries the file name that build_command_line forms from the build name, so
        // run_build starts the probe.
        fs::create_symlink(NB_ARG_PROBE_PATH, dir_ / "Binaries" / "x64 AVX2 ~ Zephro.out");
        out_ = dir_ / "args.bin";
        // Held in a member because the launcher keeps the pointer until TearDown. No file of this
        // name is created; only its folder matters.
        own_ = launcher_path();
        set_launcher_file(own_.c_str());
        // The probe inherits the environment through the shell, which is how the tests steer it.
        // The other two variables are removed so that values from outside cannot change its exit.
        setenv("NB_PROBE_OUT", out_.c_str(), 1);
        unsetenv("NB_PROBE_STATUS");
        unsetenv("NB_PROBE_SIGNAL");
    }
    void TearDown() override {
        set_launcher_file(nullptr);
        unsetenv("NB_PROBE_OUT");
        unsetenv("NB_PROBE_STATUS");
        unsetenv("NB_PROBE_SIGNAL");
        fs::remove_all(dir_);
    }
    std::string launcher_path() const { return (dir_ / "numbrook").string(); }
    // Splits at the NUL that ends each argument, so empty arguments are kept. A missing file also
    // gives an empty list, which is why a test expecting no arguments must check that the file
    // exists.
    std::vector<std::string> received() const {
        std::ifstream in(out_, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::string cur;
        for (char c : all) {
            if (c == '\0') {
                args.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        return args;
    }

    fs::path dir_, out_;
    std::string own_;
};

TEST_F(ProbeFolder, EveryArgumentArrivesUnchanged) {
    // Covers expansions, substitutions, patterns, operators, comments, newlines and quotes. An
    // argument ending in a backslash is a case of its own: left single, that backslash would
    // escape the closing quote.
    const std::vector<std::string> sent = {
        "plain", "two words", "  lead and trail  ", "say \"hi\"", "\"", "back\\slash", "trailing\\", "\\\"",
        "$HOME", "${PATH}", "$(echo no)", "`echo no`", "", "line1\nline2", "\n", "'single'", "*", "?",
        "a;b|c&d>e<f", "!bang", "#hash", "~", "tab\there", "-M:8G",
    };
    std::vector<std::string> argv = {launcher_path()};
    argv.insert(argv.end(), sent.begin(), sent.end());
    LauncherArgs args(argv);
    Console::ScopedCapture capture;
    EXPECT_EQ(run_build("x64 AVX2 ~ Zephro"), 0) << capture.text();
    EXPECT_EQ(received(), sent);
}

TEST_F(ProbeFolder, NoArgumentsGiveNone) {
    LauncherArgs args({launcher_path()});
    Console::ScopedCapture capture;
    EXPECT_EQ(run_build("x64 AVX2 ~ Zephro"), 0);
    ASSERT_TRUE(fs::exists(out_)) << "the probe did not run:\n" << capture.text();
    EXPECT_TRUE(received().empty());
}

TEST_F(ProbeFolder, TheBuildsExitStatusIsPassedOn) {
    // The shell execs the build, so a signal kills the launcher's direct child, and "9" comes back
    // as 128 + 9 = 137.
    struct Case {
        const char* status;
        const char* signal;
        int expected;
    } cases[] = {{"0", nullptr, 0}, {"1", nullptr, 1}, {"42", nullptr, 42}, {"255", nullptr, 255},
                 {nullptr, "9", 128 + 9}, {nullptr, "15", 128 + 15}};
    for (const auto& c : cases) {
        // Both variables are set or removed for each row; a signal left from an earlier row would
        // be raised before the status is read.
        if (c.status) setenv("NB_PROBE_STATUS", c.status, 1); else unsetenv("NB_PROBE_STATUS");
        if (c.signal) setenv("NB_PROBE_SIGNAL", c.signal, 1); else unsetenv("NB_PROBE_SIGNAL");
        LauncherArgs args({launcher_path(), "x"});
        Console::ScopedCapture capture;
        EXPECT_EQ(run_build("x64 AVX2 ~ Zephro"), c.expected) << (c.status ? c.status : c.signal);
    }
}

TEST_F(ProbeFolder, AMissingBuildIsAFailure) {
    LauncherArgs args({launcher_path()});
    Console::ScopedCapture capture;
    // The shell itself starts and then fails to exec the absent file, so the failure arrives as
    // the shell's own non-zero status and not through exec_errno.
    EXPECT_NE(run_build("x64 XOP ~ Dovrel"), 0);
    EXPECT_FALSE(fs::exists(out_));
}

// One argument longer than the system passes (131,072 bytes with 4 KiB pages): the shell cannot start, and
// the user is told why instead of a bare status.
TEST_F(ProbeFolder, ACommandLineTooLongForTheSystemIsExplained) {
    // This argument has 5 + 131,000 = 131,005 bytes and would still fit alone. The shell gets the
    // whole command as one string, and the quoted path, the other arguments and "exec " push that
    // over the limit.
    const std::string digits = "-dec:" + std::string(131000, '9');
    LauncherArgs args({launcher_path(), "custom", "pi", digits});
    Console::ScopedCapture capture;
    EXPECT_EQ(run_build("x64 AVX2 ~ Zephro"), 127);
    EXPECT_FALSE(fs::exists(out_));
    const std::string command = build_command_line("x64 AVX2 ~ Zephro");
    // The length shown is that of the command without the "exec " put in front of it. On failure
    // only the tail is printed, because the captured text repeats the long argument.
    EXPECT_NE(capture.text().find("Unable to start the build: Argument list too long.\nThe command line is " +
                                  format_u64_grouped(command.size()) + " bytes long"),
              std::string::npos)
        << capture.text().substr(capture.text().size() - 300);
}

TEST(CommandLine, ExecFailureTexts) {
    EXPECT_EQ(exec_failure_text(ENOENT, 10), "Unable to start the build: No such file or directory.");
    EXPECT_EQ(exec_failure_text(E2BIG, 131100),
              "Unable to start the build: Argument list too long.\n"
              "The command line is 131,100 bytes long, more than the system passes to a program.");
}

TEST_F(ProbeFolder, LaunchLinesBeforeTheBuildRuns) {
    LauncherArgs args({launcher_path(), "a b"});
    Console::ScopedCapture capture;
    run_build("x64 AVX2 ~ Zephro");
    const std::string command = build_command_line("x64 AVX2 ~ Zephro");
    // The three newlines after the command are println's own and the two printed next; the rule's
    // two are the one in its text and println's. A blank colour code adds no escape sequence.
    const std::string expected = "\nAuto-Selecting: x64 AVX2 ~ Zephro\n\n" + command + "\n\n\n" +
                                 "\033[01;33mLaunching numbrook...\n" + "\033[22;32m" + std::string(64, '=') +
                                 "\n\n" + "\033[01;37m" + "\033[39;49m";
    EXPECT_EQ(capture.text(), expected);
}

TEST_F(ProbeFolder, LaunchBuildEndsTheProcessWithTheBuildsStatus) {
    setenv("NB_PROBE_STATUS", "7", 1);
    // launch_build ends its process, so it runs in a child process of the test, which inherits the
    // status variable set above. The empty pattern accepts whatever the child writes to stderr.
    EXPECT_EXIT(
        {
            LauncherArgs args({launcher_path()});
            Console::ScopedCapture capture;
            launch_build("x64 AVX2 ~ Zephro");
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
