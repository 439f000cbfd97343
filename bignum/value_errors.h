#pragma once
// The value errors of exact subtraction: a negative or zero result ends the program through the
// exception's own raise mode; the fatal call only guards against a raise that returns.
#include "runtime/exception.h"
#include "runtime/fatal.h"

namespace nb_value_errors {

[[noreturn]] inline void raise_negative(const char* location) {
    nmp::NegativeValueException(location).raise();
    fatal_invalid_parameters();
}

[[noreturn]] inline void raise_zero(const char* location) {
    nmp::ZeroValueException(location).raise();
    fatal_invalid_parameters();
}

}  // namespace nb_value_errors
