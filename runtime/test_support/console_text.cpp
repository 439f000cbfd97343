/*
 * Copies text byte by byte, leaving out each stretch from an escape character through the next
 * 'm'.
 */
#include "runtime/test_support/console_text.h"

namespace nb::test {

std::string without_escapes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\033') {
            while (i < text.size() && text[i] != 'm') i++;
            // An escape without an 'm' drops the rest.
            continue;
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace nb::test
