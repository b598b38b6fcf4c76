/*
 * Writes a JSON object as form-urlencoded text for a query. `write_query` walks the entries and
 * hands each one, or each element of a list, to `append_pair`, which adds the separator and the
 * name and leaves the value to `append_value`. All of them append to one string, and whether it is
 * still empty decides if "&" is needed.
 */
#include <base/json/number.hpp>
#include <base/json/query.hpp>

#include <cmath>

namespace base::json {

std::string format_query_number(double d)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    // Below 2^53 in size the cast to long long is exact and in range; -0.0 also comes here and
    // gives "0". From 2^53 on, format_double takes over: "9007199254740992.0".
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return std::to_string(static_cast<long long>(d));
    std::string text = format_double(d);
    // In form text "+" stands for a space, so "1e+300" must become "1e300"; "1e-7" has nothing to
    // remove.
    if (auto plus = text.find("e+"); plus != std::string::npos)
        text.erase(plus + 1, 1);
    return text;
}

void append_form_encoded(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // The bytes must be unsigned, or those from 0x80 up could give a negative index into hex. "é"
    // is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

namespace {

    void append_value(std::string& out, Value const& v)
    {
        switch (v.kind()) {
        case boost::json::kind::bool_:
            out += v.get_bool() ? "true" : "false";
            break;
        case boost::json::kind::int64:
            out += std::to_string(v.get_int64());
            break;
        case boost::json::kind::uint64:
            out += std::to_string(v.get_uint64());
            break;
        case boost::json::kind::double_:
            // Numbers need no encoding: their digits, letters, "." and "-" are all kept
            // characters.
            out += format_query_number(v.get_double());
            break;
        case boost::json::kind::string:
            append_form_encoded(out, v.get_string());
            break;
        default:
            // Lists inside lists and objects are sent as their encoded JSON text; null was already
            // dropped by append_pair.
            append_form_encoded(out, write(v));
            break;
        }
    }

    void append_pair(std::string& out, std::string_view name, Value const& v)
    {
        if (v.is_null())
            return;
        if (!out.empty())
            out += '&';
        append_form_encoded(out, name);
        out += '=';
        append_value(out, v);
    }

}

std::string write_query(Value const& object)
{
    std::string out;
    if (!object.is_object())
        return out;
    for (auto const& e : object.get_object()) {
        if (e.value().is_array()) {
            // Only one level is spread out: "n":[1,2] gives "n=1&n=2", and an empty list gives no
            // pair.
            for (auto const& element : e.value().get_array())
                append_pair(out, e.key(), element);
        } else {
            append_pair(out, e.key(), e.value());
        }
    }
    return out;
}

}
