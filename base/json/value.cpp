/*
 * Turns JSON text into a Value and back, and spreads compact text over lines for reading. Parsing
 * is left to a TextReader, while writing walks the value recursively and appends to one string
 * passed down by reference. The pretty form is made from text alone, without building a Value, so
 * it leans on the shape the compact writer gives.
 */
#include <base/json/number.hpp>
#include <base/json/text_reader.hpp>
#include <base/json/value.hpp>

#include <charconv>

namespace base::json {

std::expected<Value, ReadError> parse(std::string_view text)
{
    TextReader reader(text);
    Value value;
    // The end is checked only after a value was read, so `{} x` fails on the x. Either failure
    // leaves its error in the reader to be taken.
    if (!reader.read_value(value) || !reader.end_of_text())
        return std::unexpected(reader.take_error());
    return value;
}

void write_string_to(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the bytes not copied yet, so plain stretches go out in one append. For a"b the
    // quote at 1 flushes a, run becomes 2, and the append after the loop adds b.
    std::size_t run = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        // Unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and pass for
        // control characters.
        auto c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, k - run);
        run = k + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void write_to(std::string& out, Value const& v)
{
    switch (v.kind()) {
    case boost::json::kind::null:
        out += "null";
        return;
    case boost::json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        return;
    case boost::json::kind::int64:
    case boost::json::kind::uint64: {
        // The longest integers, -9223372036854775808 and 18446744073709551615, take 20 characters
        // each, so to_chars always has room.
        char buf[24];
        auto r = v.is_int64() ? std::to_chars(buf, buf + sizeof buf, v.get_int64())
                              : std::to_chars(buf, buf + sizeof buf, v.get_uint64());
        out.append(buf, r.ptr);
        return;
    }
    case boost::json::kind::double_:
        format_double_to(out, v.get_double());
        return;
    case boost::json::kind::string:
        write_string_to(out, v.get_string());
        return;
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (auto const& e : v.get_array()) {
            if (!first)
                out += ',';
            first = false;
            write_to(out, e);
        }
        out += ']';
        return;
    }
    case boost::json::kind::object: {
        out += '{';
        bool first = true;
        for (auto const& e : v.get_object()) {
            if (!first)
                out += ',';
            first = false;
            write_string_to(out, e.key());
            out += ':';
            write_to(out, e.value());
        }
        out += '}';
        return;
    }
    }
}

std::string write(Value const& v)
{
    std::string out;
    write_to(out, v);
    return out;
}

std::string pretty(std::string_view compact)
{
    std::string out;
    out.reserve(compact.size() * 2);
    std::size_t depth = 0;
    // Indents by the depth at the time of the call, so depth must be changed first.
    auto line = [&] {
        out += '\n';
        out.append(2 * depth, ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        char c = compact[i];
        switch (c) {
        case '"': {
            // A string whole, escapes and all.
            std::size_t end = i + 1;
            // A backslash takes the next character with it, so \" does not end the string. If the
            // text stops inside a string, end may pass the size, and substr cuts the length to
            // fit.
            while (end < compact.size() && compact[end] != '"')
                end += compact[end] == '\\' ? 2 : 1;
            out.append(compact.substr(i, end + 1 - i));
            i = end;
            break;
        }
        case '{':
        case '[':
            out += c;
            // Looks at the very next character only, so an empty pair is recognized just when no
            // white space stands inside it.
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                out += compact[++i];
                break;
            }
            ++depth;
            line();
            break;
        case '}':
        case ']':
            // Subtracts 1 or 0, so a stray closing bracket cannot wrap the unsigned depth.
            depth -= depth > 0;
            line();
            out += c;
            break;
        case ',':
            out += c;
            line();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}
