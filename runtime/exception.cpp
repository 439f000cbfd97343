// The exception family: construction, raise dispatch, the report and the typed copies.

#include "runtime/exception.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/console.h"
#include "runtime/utf8.h"

// title and raise_mode keep their class defaults, so calling raise() on such an object would print
// the report and then throw.
nm_exception::nm_exception(int32_t code_, std::string text_, std::wstring wtext_)
    : code(code_), text(std::move(text_)), wtext(std::move(wtext_)) {}

// Copies as the class named here, so a class that handlers should catch by its own type needs its
// own override. Without one, the thrown copy is cut down to the base that supplied this function.
void nm_exception::throw_copy() const { throw nm_exception(*this); }

// Printing and marking come before throw_copy because the copy takes its members as they are at
// that moment. RAISE_THROW leaves reported alone, so a handler can still tell that nothing has
// been printed.
void nm_exception::raise() const {
    if (raise_mode >= RAISE_PRINT_THROW) {
        print();
        reported = true;  // carried by the copy
        throw_copy();
    }
    if (raise_mode == RAISE_THROW) throw_copy();
    if (raise_mode == RAISE_FATAL) fatal_exception(*this);
}

void nm_exception::print() const {
    Console::println("\n", ' ');
    Console::println_label_value("Exception Encountered", title, 'R');
    Console::println("Error Code: " + std::to_string(code), ' ');
    if (location) Console::println(std::string("Location: ") + location, ' ');
    if (message) Console::println(message, ' ');
    // The fallback below also asks for a path, which keeps a program code such as 1, raised
    // without one, from being explained as errno 1.
    if (!text.empty()) Console::println(text, ' ');
    // A system call's error on a path with no words of its own: the system's reason, not a bare number.
    else if (code > 0 && !wtext.empty()) Console::println(std::strerror(code), ' ');
    if (!wtext.empty()) Console::println_w(wtext, ' ');
    Console::println("\n", ' ');
    if (Console::colors_enabled) Console::set_color('w');
}

std::string nm_exception::reason() const {
    if (!text.empty()) return text;
    // Zero and negative codes are not errno values, so they give an empty string, and nm_error
    // then leaves out its ": " part.
    return code > 0 ? std::strerror(code) : std::string();
}

// The text is put together here because what() only hands out a pointer, which must stay valid as
// long as the object does. Message "Disk is Full", path "/a" and text "No space left on device"
// become "Disk is Full /a: No space left on device".
nm_error::nm_error(const nm_exception& cause_, const char* note_) : cause(cause_), note(note_) {
    what_ = cause.message != nullptr ? cause.message : cause.title;
    if (!cause.wtext.empty()) what_ += " " + w_to_utf8(cause.wtext);
    if (const std::string why = cause.reason(); !why.empty()) what_ += ": " + why;
    if (note != nullptr) what_ += std::string("\n") + note;
}

FileException::FileException(int32_t errno_code, const char* title_, std::wstring path_) : path(std::move(path_)) {
    code = errno_code;
    raise_mode = RAISE_THROW;
    title = title_;
    // The system's reason beside the number: "No space left on device" tells the user what to fix.
    if (errno_code > 0) text = std::strerror(errno_code);
    // Copied from the member, because path_ was already moved from in the initializer list.
    wtext = path;
}

void FileException::throw_copy() const { throw FileException(*this); }

namespace nmp {

BufferTooSmallException::BufferTooSmallException(const char* location_, uint64_t size_, uint64_t required_)
    : size(size_), required(required_) {
    code = 1;
    raise_mode = RAISE_FATAL;
    title = "Buffer is too small.";
    location = location_;
    detail = "    Buffer Size  : " + std::to_string(size) + "\n" + "    Required Size: " + std::to_string(required) + "\n";
    // Must follow the assignment of detail: message is a bare pointer into its buffer, and
    // changing detail later could leave it dangling.
    message = detail.c_str();
}

// message points at this object's own detail, never at the source's.
BufferTooSmallException::BufferTooSmallException(const BufferTooSmallException& other)
    : nm_exception(other), size(other.size), required(other.required), detail(other.detail) {
    // The base copy has just taken over the source's pointer, which would dangle once the source
    // is destroyed, as a local object is when its thrown copy unwinds the stack.
    message = detail.c_str();
}

BufferTooSmallException& BufferTooSmallException::operator=(const BufferTooSmallException& other) {
    // This also copies the other object's message pointer, so message is set again at the end,
    // once detail has its final buffer. Self-assignment ends with a valid pointer too.
    nm_exception::operator=(other);
    size = other.size;
    required = other.required;
    detail = other.detail;
    message = detail.c_str();
    return *this;
}

void BufferTooSmallException::throw_copy() const { throw BufferTooSmallException(*this); }

// The two lengths are kept as fields only; the printed report shows the title, code and location
// without them.
ConvolutionTooSmallException::ConvolutionTooSmallException(const char* location_, uint64_t length,
                                                           uint64_t required_)
    : size(length), required(required_) {
    code = 1;
    raise_mode = RAISE_FATAL;
    title = "Convolution length is too small.";
    location = location_;
}

void ConvolutionTooSmallException::throw_copy() const { throw ConvolutionTooSmallException(*this); }

// With code 0 and no text, reason() returns an empty string, so message alone tells what went
// wrong.
InvalidTransformParametersException::InvalidTransformParametersException() {
    code = 0;
    raise_mode = RAISE_THROW;
    message = "Transform length is too small.";
}

void InvalidTransformParametersException::throw_copy() const { throw InvalidTransformParametersException(*this); }

// Both pointers are stored without copying the characters, so they must outlive the object and its
// thrown copies, as string literals do.
UnsupportedValueException::UnsupportedValueException(const char* message_, const char* location_) {
    code = 1;
    raise_mode = RAISE_FATAL;
    title = "Value is unsupported.";
    message = message_;
    location = location_;
}

void UnsupportedValueException::throw_copy() const { throw UnsupportedValueException(*this); }

ZeroValueException::ZeroValueException(const char* location_)
    : UnsupportedValueException("Zero was encountered.", location_) {}

NegativeValueException::NegativeValueException(const char* location_)
    : UnsupportedValueException("A negative value was encountered.", location_) {}

namespace Threads {
// Raised to the caller like any error, never fatal on the spot: the thread that fails may be one of
// many workers, and ending the process from there would pull the program out from under the others.
ThreadException::ThreadException(int32_t error_number, const char* title_) {
    code = error_number;
    raise_mode = RAISE_THROW;
    title = title_;
    if (error_number > 0) text = std::strerror(error_number);
}

void ThreadException::throw_copy() const { throw ThreadException(*this); }
}  // namespace Threads

namespace Serialization {
ParseException::ParseException() {
    code = 1;
    raise_mode = RAISE_FATAL;
    title = "Unexpected end of string.";
}

void ParseException::throw_copy() const { throw ParseException(*this); }
}  // namespace Serialization

}  // namespace nmp

// The cases are Linux errno numbers: ENOENT, EIO, ENOMEM, EACCES and ENOSPC. Do not add a case for
// 0, since errno_words uses its result to recognize the default text.
const char* errno_message(int32_t err) {
    switch (err) {
        case 2: return "File Does Not Exist";
        case 5: return "Hardware Error";
        case 12: return "Not Enough Memory";
        case 13: return "Access Denied";
        case 28: return "Disk is Full";
        default: return "Unknown C/C++ Error";
    }
}

// Compares with the text for 0, which comes from the default branch, so the fallback wording is
// written only once. 28 gives "Disk is Full", 22 gives null.
const char* errno_words(int32_t err) {
    const char* words = errno_message(err);
    return std::strcmp(words, errno_message(0)) == 0 ? nullptr : words;
}

const char* size_code_message(int32_t code) {
    switch (code) {
        case nm_code::size_code: return "The length is not one of the transform's sizes.";
        case nm_code::no_algorithm_for_length: return "No multiplication algorithm or transform size covers this length.";
        default: return nullptr;
    }
}

// Throws directly instead of calling raise(), so nothing is printed here and reported stays false
// for the handler.
void throw_errno_exception(int32_t err, std::wstring& path) {
    nm_exception e;
    e.code = err;
    // The old words only where they say something; the system's reason in any case.
    e.message = err > 0 ? errno_words(err) : errno_message(err);
    if (err > 0) e.text = std::strerror(err);
    e.wtext = std::move(path);
    // A moved-from string is valid but its content is unspecified; clearing it is what makes the
    // caller's string surely empty.
    path.clear();
    throw e;
}

// Returns the error instead of raising it, so the caller can still set location or another
// raise_mode.
nm_exception errno_error(int32_t err, const char* title, const char* message, std::wstring path) {
    nm_exception e;
    e.code = err;
    e.title = title;
    e.message = message;
    if (err > 0) e.text = std::strerror(err);
    e.wtext = std::move(path);
    return e;
}

// A named rvalue reference is an lvalue, so this call picks the other overload and does not
// recurse.
void throw_errno_exception(int32_t err, std::wstring&& path) { throw_errno_exception(err, path); }

void raise_buffer_too_small(const char* location, uint64_t size, uint64_t required) {
    nmp::BufferTooSmallException(location, size, required).raise();
    std::abort();  // not reached: the error's mode is RAISE_FATAL
}

void raise_convolution_too_small(const char* location, uint64_t length, uint64_t required) {
    // Bypasses raise(), so the raise_mode set by the constructor plays no part here.
    fatal_exception(nmp::ConvolutionTooSmallException(location, length, required));
}
