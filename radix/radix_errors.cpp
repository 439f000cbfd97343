/*
 * Turns digit file failures into thrown nm_exception objects, the last form taking its code from
 * errno.
 */
#include "radix/radix_errors.h"

#include <cerrno>

#include "runtime/exception.h"
#include "runtime/file.h"

void radix_raise(int32_t code, std::string text) { throw nm_exception(code, std::move(text)); }

void radix_raise_message(int32_t code, const char* message, std::wstring detail) {
    nm_exception e(code, std::string(), std::move(detail));
    e.message = message;
    throw e;
}

void radix_raise_errno(const char* message, const std::wstring& path) {
    // Saved before printing, since the print itself may change errno.
    const int err = get_errno();
    print_errno();
    radix_raise_message(err, message, path);
}
