#include "runtime/text_format.h"

#include "runtime/console.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace {

const char* const kByteUnitNames[] = {" bytes", " KiB", " MiB", " GiB", " TiB", " PiB", " EiB"};

std::string u64_text(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIu64, v);
    return buf;
}

std::string i64_text(int64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, v);
    return buf;
}

// Magnitude of a signed value without overflow at the most negative value.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// "d.dd", "dd.d" or " ddd" pieces shared by both byte formatters.
std::string two_decimals(uint64_t hundredths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%02u", static_cast<unsigned>(hundredths / 100),
                  static_cast<unsigned>(hundredths % 100));
    return buf;
}

std::string one_decimal(uint64_t tenths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u", static_cast<unsigned>(tenths / 10), static_cast<unsigned>(tenths % 10));
    return buf;
}

std::string blank_units(uint64_t units) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %u", static_cast<unsigned>(units));
    return buf;
}

std::string below_one(uint64_t hundredths) {
    if (hundredths == 100) return "1.00";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0.%u", static_cast<unsigned>(hundredths));
    return buf;
}

// Rounds the first run of six or more one bits (from the top) up into the bit above it, so a value
// just under a power of two counts as that power.
uint64_t round_bit_run(uint64_t v) {
    int bit = 63;
    while (bit >= 0) {
        if (!((v >> bit) & 1)) {
            --bit;
            continue;
        }
        int top = bit;
        while (bit >= 0 && ((v >> bit) & 1)) --bit;
        int lowest = bit + 1;
        if (top - lowest + 1 >= 6) {
            uint64_t low_bit = uint64_t{1} << lowest;
            return (v & ~(low_bit - 1)) + low_bit;
        }
    }
    return v;
}

uint64_t div_maybe_up(unsigned __int128 num, unsigned __int128 den, bool up) {
    unsigned __int128 q = num / den;
    if (up && q * den != num) ++q;
    return static_cast<uint64_t>(q);
}

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "-" + std::string.
std::string negative(const std::string& magnitude_text) {
    std::string out = "-";
    out += magnitude_text;
    return out;
}

template <typename Char>
std::basic_string<Char> with_crlf(std::basic_string<Char> text) {
    text.push_back('\r');
    text.push_back('\n');
    return text;
}

uint64_t digits_value(const char*& p) {
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') value = saturating_mul_add(value, 10, static_cast<uint64_t>(*p++ - '0'));
    return value;
}

}  // namespace

std::string format_u64_grouped(uint64_t value) {
    const std::string digits = u64_text(value);
    std::string out;
    size_t first = (digits.size() + 2) % 3 + 1;
    out.append(digits, 0, first);
    for (size_t i = first; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits, i, 3);
    }
    return out;
}

std::string format_i64_grouped(int64_t value) {
    if (value < 0) return negative(format_u64_grouped(magnitude(value)));
    return format_u64_grouped(static_cast<uint64_t>(value));
}

std::string format_u64_bytes(uint64_t v) {
    if (v < 1000) return u64_text(v) + kByteUnitNames[0];
    int unit = 1;
    while (v > 1023999) {
        v >>= 10;
        ++unit;
    }
    const uint64_t b = (v * 1000) >> 10;  // thousandths of the unit, truncated
    std::string number;
    if (b <= 999) {
        number = below_one((b + 5) / 10);
    } else if (b <= 9999) {
        uint64_t c = (b + 5) / 10;
        number = c == 1000 ? "10.0" : two_decimals(c);
    } else if (b <= 99999) {
        uint64_t d = (b + 50) / 100;
        number = d == 1000 ? " 100" : one_decimal(d);
    } else {
        uint64_t e = (b + 500) / 1000;
        if (e == 1000) return std::string("0.98") + kByteUnitNames[unit + 1];
        number = blank_units(e);
    }
    return number + kByteUnitNames[unit];
}

std::string format_i64_bytes(int64_t value) {
    if (value < 0) return negative(format_u64_bytes(magnitude(value)));
    return format_u64_bytes(static_cast<uint64_t>(value));
}

std::string format_u64(uint64_t value, NumberStyle style) {
    switch (style) {
        case kStyleGrouped: return format_u64_grouped(value);
        case kStyleBytes: return format_u64_bytes(value);
        case kStyleGroupedBytes: return format_u64_grouped(value) + " (" + format_u64_bytes(value) + ")";
        default: return u64_text(value);
    }
}

std::string format_i64(int64_t value, NumberStyle style) {
    switch (style) {
        case kStyleGrouped: return format_i64_grouped(value);
        case kStyleBytes: return format_i64_bytes(value);
        case kStyleGroupedBytes: return format_i64_grouped(value) + " (" + format_i64_bytes(value) + ")";
        default: return i64_text(value);
    }
}

std::string format_u64_crlf(uint64_t value, NumberStyle style) { return with_crlf(format_u64(value, style)); }
std::string format_i64_crlf(int64_t value, NumberStyle style) { return with_crlf(format_i64(value, style)); }

std::string format_u64_bytes_rounded(uint64_t v, int32_t mode) {
    const bool up = mode == kRoundUp;
    if (v <= 999) return u64_text(v) + kByteUnitNames[0];
    if (v <= 1023) return below_one((100 * v + (up ? 1023 : 0)) >> 10) + kByteUnitNames[1];

    int base = 0;
    if (v > 18446744073709551ull) {  // largest value whose product with 1000 fits in 64 bits
        const bool dropped = (v & 1023) != 0;
        v >>= 10;
        if (up && dropped) ++v;
        base = 1;
    }
    if (mode == kRoundBitRun) v = round_bit_run(v);

    int k = 1;
    while (static_cast<unsigned __int128>(v) >= (static_cast<unsigned __int128>(1000) << (10 * k))) ++k;
    const int unit = base + k;
    // 128-bit product: the bit-run rounding may push v just past the 64-bit limit above.
    const uint64_t m = div_maybe_up(static_cast<unsigned __int128>(v) * 1000,
                                    static_cast<unsigned __int128>(1) << (10 * k), up);
    std::string number;
    const uint64_t h = div_maybe_up(m, 10, up);
    const uint64_t t = div_maybe_up(h, 10, up);
    const uint64_t u = div_maybe_up(t, 10, up);
    if (m <= 999) {
        number = below_one(h);
    } else if (h <= 999) {
        number = two_decimals(h);
    } else if (t <= 999) {
        number = one_decimal(t);
    } else if (u <= 999) {
        number = blank_units(u);
    } else {
        return std::string("0.98") + kByteUnitNames[unit + 1];
    }
    return number + kByteUnitNames[unit];
}

std::wstring format_u64_bytes_rounded_w(uint64_t value, int32_t mode) {
    return a_to_w_direct(format_u64_bytes_rounded(value, mode));
}

std::string format_fixed3(double x) {
    if (x < 0) return negative(format_fixed3(-x));
    x += 0.0005;
    const uint64_t n = static_cast<uint64_t>(x);
    const double f = (x - static_cast<double>(n)) * 1000;
    uint64_t g = static_cast<uint64_t>(f);
    if (g > 999) g = 999;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%03u", n, static_cast<unsigned>(g));
    return buf;
}

std::wstring format_fixed3_w(double x) { return a_to_w_direct(format_fixed3(x)); }

std::string format_fixed(int32_t decimals, double x) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << x;
    return out.str();
}

std::string format_fixed_crlf(int32_t decimals, double x) { return with_crlf(format_fixed(decimals, x)); }

std::string format_f64(int32_t precision, double x) {
    std::ostringstream out;
    out << std::setprecision(precision) << x;
    return out.str();
}

std::string format_f64_crlf(int32_t precision, double x) { return with_crlf(format_f64(precision, x)); }

void append_i64_grouped_w(std::wstring& text, int64_t value) { text += a_to_w_direct(format_i64_grouped(value)); }

uint64_t saturating_mul_add(uint64_t value, uint64_t factor, uint64_t addend) {
    if (value == kNumberTooLarge) return kNumberTooLarge;
    unsigned __int128 r = (unsigned __int128)value * factor + addend;
    return r >= kNumberTooLarge ? kNumberTooLarge : uint64_t(r);
}

uint64_t parse_decimal(const char* text) { return digits_value(text); }
uint64_t parse_decimal(const std::string& text) { return parse_decimal(text.c_str()); }

uint64_t parse_count_kmbt(const char* text) {
    uint64_t value = digits_value(text);
    switch (*text) {
        case 'K': case 'k': return saturating_mul_add(value, 1000ull, 0);
        case 'M': case 'm': return saturating_mul_add(value, 1000000ull, 0);
        case 'B': case 'b': return saturating_mul_add(value, 1000000000ull, 0);
        case 'T': case 't': return saturating_mul_add(value, 1000000000000ull, 0);
        default: return value;
    }
}

uint64_t parse_count_kmbt(const std::string& text) { return parse_count_kmbt(text.c_str()); }

uint64_t parse_size_kmgtpe(const char* text) {
    const uint64_t whole = digits_value(text);
    double fraction = 0;
    if (*text == '.') {
        double weight = 0.1;
        for (++text; *text >= '0' && *text <= '9'; ++text) {
            fraction += (*text - '0') * weight;
            weight *= 0.1;
        }
    }
    while (*text == ' ') ++text;
    int shift;
    switch (*text) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        case 'T': case 't': shift = 40; break;
        case 'P': case 'p': shift = 50; break;
        case 'E': case 'e': shift = 60; break;
        default: return whole;
    }
    const double scaled = std::ceil(std::ldexp(fraction, shift));
    return saturating_mul_add(whole, uint64_t(1) << shift, static_cast<uint64_t>(scaled));
}

uint64_t parse_size_kmgtpe(const std::string& text) { return parse_size_kmgtpe(text.c_str()); }
