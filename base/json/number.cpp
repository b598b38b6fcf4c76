/*
 * Turns a double into JSON number text by taking the shortest scientific digits from std::to_chars
 * and laying them out again around the decimal point. The digits and the exponent are split apart
 * first, and the exponent then picks one of four layouts. Text is appended to the caller's string,
 * so earlier content stays.
 */
#include <base/json/number.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace base::json {

void format_double_to(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Zero leaves early; signbit is needed because -0.0 == 0 holds.
    if (d == 0) {
        out += std::signbit(d) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]XX".
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, r.ptr - buf);
    bool negative = sci.front() == '-';
    if (negative)
        sci.remove_prefix(1);
    auto e = sci.find('e');
    std::string digits;
    digits += sci[0];
    // A single digit has no point: "5e-324" gives digits "5", "1.5e+300" gives "15".
    if (sci[1] == '.')
        digits.append(sci.substr(2, e - 2));
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

    if (negative)
        out += '-';
    int const n = static_cast<int>(digits.size());
    if (exponent >= 21 || exponent < -6) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        // 0.001 has digits "1" and exponent -3, so two zeros follow "0.".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 >= n) {
        // -2500 has digits "25" and exponent 3: two zeros are added, then ".0".
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
    } else {
        // 123456.789 has exponent 5, so six digits stand before the point.
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
}

std::string format_double(double d)
{
    std::string out;
    format_double_to(out, d);
    return out;
}

}
