/*
 * Checks the text that print() writes, what raise() does in each mode, which type throw_copy()
 * throws, and what survives copying an exception. Tables pair a lambda that builds and uses an
 * error with the expected text or type, so an error exists only while its row runs. Where text
 * matters, the console is captured for each row and compared with report(), which builds the
 * layout on its own. Later tests cover errno values turned into exceptions and two error types
 * that handlers for nm_exception must let pass.
 */
#include "runtime/exception.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <typeinfo>

namespace {

// ANSI sequences for bold white and bold red; the report switches back to white after the title
// and again at its end.
const std::string kW = "\033[01;37m";
const std::string kR = "\033[01;31m";

// The report as a user reads it, built here piece by piece from the documented layout.
std::string report(const std::string& title, const std::string& code_text, const std::string& body) {
    // The body brings a newline for each of its lines and is empty when there are no details. Code
    // "5" with "detail\n" gives "Error Code: 5\ndetail\n", then two more newlines and the white
    // sequence.
    return "\n\n" + kW + "Exception Encountered: " + kR + title + kW + "\n" + "Error Code: " + code_text + "\n" +
           body + "\n\n" + kW;
}

struct ReportRow {
    const char* name;
    // The lambda hides the concrete type, so errors of different classes fit in one table.
    std::function<void()> print;  // builds the error and prints its report
    std::string expected;
};

// Details come in a fixed order: location, static message, narrow text, wide text. A part that is
// not set leaves no line, so the plain error ends right after its code.
TEST(ExceptionReport, LayoutOfEveryKindOfError) {
    const ReportRow rows[] = {
        {"plain error without details", [] { nm_exception().print(); },
         report("Generic Exception", "0", "")},
        {"program code prints as signed",
         [] { nm_exception(nm_code::invalid_parameters, "Requested buffer size is too small.").print(); },
         report("Generic Exception", "-2147483647", "Requested buffer size is too small.\n")},
        {"wide detail on its own line", [] { nm_exception(-2, "", L"/tmp/x.txt").print(); },
         report("Generic Exception", "-2", "/tmp/x.txt\n")},
        // A system call's code with a path and no words: the system's reason is printed, not only the number.
        {"errno code on a path gets its reason", [] { nm_exception(30, "", L"/swap/nbs-00-1/nbr_1.sf").print(); },
         report("Generic Exception", "30", "Read-only file system\n/swap/nbs-00-1/nbr_1.sf\n")},
        {"an errno error of a path file",
         [] { errno_error(28, "Write Fault", errno_words(28), L"/swap/nbs-00-0/nbr_2.sf").print(); },
         report("Write Fault", "28", "Disk is Full\nNo space left on device\n/swap/nbs-00-0/nbr_2.sf\n")},
        {"every detail in order",
         [] {
             // The constructor used here takes the code and the two texts; message and location
             // are set on the object afterwards. All four are given different words so that a
             // swapped order shows.
             nm_exception e(-4, "narrow", L"wide");
             e.message = "static";
             e.location = "BigFloat::mul()";
             e.print();
         },
         report("Generic Exception", "-4", "Location: BigFloat::mul()\nstatic\nnarrow\nwide\n")},
        {"buffer too small shows both sizes and an empty line",
         [] { nmp::BufferTooSmallException("BasicIntO::sub()", 7, 1234567890123ull).print(); },
         report("Buffer is too small.", "1",
                "Location: BasicIntO::sub()\n    Buffer Size  : 7\n    Required Size: 1234567890123\n\n")},
        {"convolution too small shows only its location",
         [] { nmp::ConvolutionTooSmallException("mul_fft()", 10, 20).print(); },
         report("Convolution length is too small.", "1", "Location: mul_fft()\n")},
        {"zero value", [] { nmp::ZeroValueException("BasicIntO::sub()").print(); },
         report("Value is unsupported.", "1", "Location: BasicIntO::sub()\nZero was encountered.\n")},
        {"negative value", [] { nmp::NegativeValueException("ExactFloatO::sub()").print(); },
         report("Value is unsupported.", "1", "Location: ExactFloatO::sub()\nA negative value was encountered.\n")},
        {"checkpoint text ended", [] { nmp::Serialization::ParseException().print(); },
         report("Unexpected end of string.", "1", "")},
        {"thread creation", [] { nmp::Threads::ThreadException(11, "Unable to create thread.").print(); },
         report("Unable to create thread.", "11", "Resource temporarily unavailable\n")},
        {"invalid transform parameters", [] { nmp::InvalidTransformParametersException().print(); },
         report("Generic Exception", "0", "Transform length is too small.\n")},
        {"file", [] { FileException(13, "Unable to create file.", L"out.txt").print(); },
         report("Unable to create file.", "13", "Permission denied\nout.txt\n")},
    };
    for (const ReportRow& r : rows) {
        // Made anew for each row, so a report is not mixed with the one before it.
        Console::ScopedCapture cap;
        r.print();
        EXPECT_EQ(cap.text(), r.expected) << r.name;
    }
}

struct ModeRow {
    int32_t mode;
    bool prints;
    bool throws;
};

// raise() can return: modes 0 and -1 neither print nor throw, so the statements after such a call
// do run. Mode 4 prints and throws just as RAISE_PRINT_THROW does.
TEST(ExceptionRaise, ModesDecideReportAndThrow) {
    const ModeRow rows[] = {
        {RAISE_THROW, false, true}, {RAISE_PRINT_THROW, true, true}, {4, true, true},
        {0, false, false},          {-1, false, false},
    };
    for (const ModeRow& r : rows) {
        nm_exception e(5, "detail");
        e.raise_mode = r.mode;
        Console::ScopedCapture cap;
        // Set only in the handler, which tells a raise() that returned from one that threw.
        bool thrown = false;
        try {
            e.raise();
        } catch (const nm_exception& c) {
            thrown = true;
            EXPECT_EQ(c.code, 5);
            EXPECT_EQ(c.text, "detail");
            EXPECT_NE(&c, &e);  // a copy travels, not the raiser's object
            // The top-level handler prints only what has not been printed: one report per error.
            EXPECT_EQ(c.reported, r.prints) << "mode " << r.mode;
        }
        EXPECT_EQ(thrown, r.throws) << "mode " << r.mode;
        EXPECT_EQ(cap.text(), r.prints ? report("Generic Exception", "5", "detail\n") : "") << "mode " << r.mode;
    }
}

struct CopyRow {
    const char* name;
    std::function<void()> raise_copy;
    // A reference is enough, since type_info objects live until the program ends.
    const std::type_info& thrown;
};

// The handler catches by reference to the base, so typeid reports the type of the object really
// thrown. A derived class that did not throw its own type would show up as its base here, and
// handlers written for it would not run. Zero and negative value errors are expected to arrive as
// UnsupportedValueException.
TEST(ExceptionRaise, ThrowCopyKeepsTheMostDerivedType) {
    const CopyRow rows[] = {
        {"plain", [] { nm_exception().throw_copy(); }, typeid(nm_exception)},
        {"file", [] { FileException(2, "Unable to open file.", L"a").throw_copy(); }, typeid(FileException)},
        {"thread", [] { nmp::Threads::ThreadException(1, "t").throw_copy(); }, typeid(nmp::Threads::ThreadException)},
        {"parse", [] { nmp::Serialization::ParseException().throw_copy(); },
         typeid(nmp::Serialization::ParseException)},
        {"buffer", [] { nmp::BufferTooSmallException("f", 1, 2).throw_copy(); }, typeid(nmp::BufferTooSmallException)},
        {"convolution", [] { nmp::ConvolutionTooSmallException("f", 1, 2).throw_copy(); },
         typeid(nmp::ConvolutionTooSmallException)},
        {"transform", [] { nmp::InvalidTransformParametersException().throw_copy(); },
         typeid(nmp::InvalidTransformParametersException)},
        {"zero", [] { nmp::ZeroValueException("f").throw_copy(); }, typeid(nmp::UnsupportedValueException)},
        {"negative", [] { nmp::NegativeValueException("f").throw_copy(); }, typeid(nmp::UnsupportedValueException)},
        {"through a base reference",
         [] {
             // The reference keeps the temporary alive until the lambda ends. Its static type is
             // the base, so FileException can only be thrown if the call is dispatched on the real
             // object.
             const nm_exception& base = FileException(2, "Unable to open file.", L"a");
             base.throw_copy();
         },
         typeid(FileException)},
    };
    for (const CopyRow& r : rows) {
        try {
            r.raise_copy();
            // throw_copy() must not return. ADD_FAILURE records the row and lets the remaining
            // rows run.
            ADD_FAILURE() << r.name << " returned";
        } catch (const nm_exception& e) {
            EXPECT_EQ(typeid(e), r.thrown) << r.name;
        }
    }
}

// The thrown copy has the parent type, yet message, location and mode must be those of the zero
// value error.
TEST(ExceptionRaise, ZeroValueCopyIsCaughtAsUnsupportedValue) {
    bool caught = false;
    try {
        nmp::ZeroValueException("BasicIntO::sub()").throw_copy();
    } catch (const nmp::UnsupportedValueException& e) {
        caught = true;
        EXPECT_STREQ(e.message, "Zero was encountered.");
        EXPECT_STREQ(e.location, "BasicIntO::sub()");
        EXPECT_EQ(e.raise_mode, RAISE_FATAL);
    }
    EXPECT_TRUE(caught);
}

TEST(ExceptionFields, CopiesCarryEveryField) {
    FileException f(13, "Unable to open file.", L"/data/pi.txt");
    // text and location are changed after construction, which shows that the copy takes the
    // current values and not those from the constructor.
    f.text = "t";
    f.location = "BasicFile::open_read()";
    const FileException c(f);
    EXPECT_EQ(c.code, 13);
    EXPECT_EQ(c.raise_mode, RAISE_THROW);
    EXPECT_STREQ(c.title, "Unable to open file.");
    EXPECT_EQ(c.message, nullptr);
    EXPECT_EQ(c.text, "t");
    EXPECT_EQ(c.wtext, L"/data/pi.txt");
    EXPECT_EQ(c.path, L"/data/pi.txt");
    EXPECT_STREQ(c.location, "BasicFile::open_read()");
}

TEST(ExceptionFields, BufferErrorCopyPointsAtItsOwnDetail) {
    // Allocated separately so that it can be destroyed before the copies are checked. message
    // points into the object's own detail string, so copying the pointer member by member would
    // leave it aimed at freed memory; construction and assignment both have to set it again.
    auto* original = new nmp::BufferTooSmallException("R::mul()", 3, 9);
    nmp::BufferTooSmallException copy(*original);
    nmp::BufferTooSmallException assigned("x", 0, 0);
    assigned = *original;
    delete original;  // the copies must not point into it
    // Both sides are const char*, so EXPECT_EQ compares the addresses and not the characters.
    EXPECT_EQ(copy.message, copy.detail.c_str());
    EXPECT_EQ(assigned.message, assigned.detail.c_str());
    EXPECT_STREQ(copy.message, "    Buffer Size  : 3\n    Required Size: 9\n");
    EXPECT_EQ(copy.size, 3u);
    EXPECT_EQ(copy.required, 9u);
    try {
        // Throwing makes one more copy, whose message must again point at its own detail.
        copy.throw_copy();
    } catch (const nmp::BufferTooSmallException& e) {
        EXPECT_EQ(e.message, e.detail.c_str());
        EXPECT_EQ(e.required, 9u);
    }
}

struct ErrnoRow {
    int32_t err;
    const char* message;  // null: none
    const char* reason;   // the text: the system's words for a positive errno
};

// The old words where they say something, and the system's reason whenever there is an errno: a code the
// old table has no words for ("Unknown C/C++ Error" for a read-only file system) is told by its reason.
TEST(ErrnoException, MessageByErrnoValueReasonInWordsAndPathMovedOut) {
    const ErrnoRow rows[] = {
        {2, "File Does Not Exist", "No such file or directory"},
        {5, "Hardware Error", "Input/output error"},
        {12, "Not Enough Memory", "Cannot allocate memory"},
        {13, "Access Denied", "Permission denied"},
        {28, "Disk is Full", "No space left on device"},
        {30, nullptr, "Read-only file system"},
        {4, nullptr, "Interrupted system call"},
        {0, "Unknown C/C++ Error", ""},
        {-2, "Unknown C/C++ Error", ""},
    };
    for (const ErrnoRow& r : rows) {
        // Made anew in each pass because the call is expected to empty it: the path moves into
        // wtext of the exception.
        std::wstring path = L"/swap/nbr_0.sf";
        Console::ScopedCapture cap;
        try {
            throw_errno_exception(r.err, path);
            ADD_FAILURE() << r.err;
        } catch (const nm_exception& e) {
            EXPECT_EQ(typeid(e), typeid(nm_exception));
            EXPECT_EQ(e.code, r.err);
            // EXPECT_STREQ accepts two null pointers but not null against an empty string, so the
            // rows for 30 and 4 demand that there is no message at all.
            EXPECT_STREQ(e.message, r.message) << r.err;
            EXPECT_EQ(e.text, r.reason) << r.err;
            EXPECT_EQ(e.wtext, L"/swap/nbr_0.sf");
            // The mode only matters to a later raise(); throwing the exception directly prints
            // nothing, as the capture below confirms.
            EXPECT_EQ(e.raise_mode, RAISE_PRINT_THROW);
            EXPECT_STREQ(e.title, "Generic Exception");
            EXPECT_EQ(e.location, nullptr);
        }
        EXPECT_TRUE(path.empty()) << r.err;
        EXPECT_EQ(cap.text(), "") << "thrown without a report";
    }
}

TEST(OutsideTheFamily, NmErrorAndCommandLineErrorPassNmExceptionHandlers) {
    // The inner handler takes members of the family and gives false. Any other std::exception goes
    // on to the outer handler and gives true, and a call that does not throw gives false as well.
    auto passes = [](const std::function<void()>& f) {
        try {
            try {
                f();
            } catch (const nm_exception&) {
                return false;
            }
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(passes([] {
        throw nm_error(nm_exception(2, "x"), "File renaming exceptions are unrecoverable.");
    }));
    EXPECT_TRUE(passes([] { throw nmp::CommandLine::CommandLineException("Expected more parameters."); }));
    try {
        // The wrapper has to keep the code and path of the error that caused it, along with the
        // note.
        throw nm_error(FileException(5, "Unable to open file.", L"a"), "note");
    } catch (const nm_error& e) {
        EXPECT_EQ(e.cause.code, 5);
        EXPECT_EQ(e.cause.wtext, L"a");
        EXPECT_STREQ(e.note, "note");
    }
    // A handler that knows only std::exception still tells what failed, where and why, then the note.
    nm_exception rename;
    rename.code = EROFS;
    rename.message = "Unable to rename file.";
    rename.wtext = L"/swap/nbs-00-0/nbr_1.sf";
    // what() joins the message, the path, the system's reason for the code and, on a line of its
    // own, the note.
    EXPECT_STREQ(nm_error(rename, "The swap file is in an unknown state.").what(),
                 "Unable to rename file. /swap/nbs-00-0/nbr_1.sf: Read-only file system\n"
                 "The swap file is in an unknown state.");
    // A null note adds nothing, not even a newline. FileException leaves message null, so its
    // title supplies the first words.
    EXPECT_STREQ(nm_error(FileException(ENOSPC, "Unable to create file.", L"b"), nullptr).what(),
                 "Unable to create file. b: No space left on device");
    EXPECT_STREQ(nmp::CommandLine::CommandLineException("Expected more parameters.").what(),
                 "Expected more parameters.");
}

}  // namespace
