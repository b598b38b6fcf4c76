/*
 * Reads and writes the basic types that the container templates end in: strings, booleans,
 * doubles, 64-bit integers and raw values. Each text reader looks at the next character to choose
 * between reading and an "invalid type" failure; each value reader checks the kind instead. Both
 * apply the same number rules, so an input is accepted or refused alike either way.
 */
#include <base/json/codec.hpp>

#include <limits>

namespace base::json {

std::string describe(Value const& v)
{
    switch (v.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return v.get_bool() ? "boolean `true`" : "boolean `false`";
    case boost::json::kind::int64:
        return found_integer(v.get_int64());
    case boost::json::kind::uint64:
        return found_unsigned(v.get_uint64());
    case boost::json::kind::double_:
        return found_float(v.get_double());
    case boost::json::kind::string:
        return found_string(v.get_string());
    case boost::json::kind::array:
        return "sequence";
    case boost::json::kind::object:
        return "map";
    }
    // Reached only by a kind outside the enum.
    return {};
}

// True means that the text began with n, not that the word was complete: a failure in the rest
// stays in the reader, so the caller must still check failed(), as the optional reader does.
bool read_null(TextReader& r)
{
    if (r.peek_ws() != 'n')
        return false;
    r.eat();
    r.read_ident("ull");
    return true;
}

bool json_read(TextReader& r, std::string& out)
{
    if (r.peek_ws() != '"')
        return r.invalid_type("a string");
    return r.read_string(out);
}

bool json_read(TextReader& r, bool& out)
{
    int c = r.peek_ws();
    if (c == 't' || c == 'f') {
        r.eat();
        // Set before the rest of the word is checked, so out may have changed even when the read
        // fails.
        out = c == 't';
        return r.read_ident(out ? "rue" : "alse");
    }
    return r.invalid_type("a boolean");
}

bool json_read(TextReader& r, double& out)
{
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n))
            return false;
        out = n.as_double();
        return true;
    }
    return r.invalid_type("f64");
}

bool json_read(TextReader& r, std::int64_t& out)
{
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n))
            return false;
        switch (n.kind) {
        case Number::Kind::unsigned_:
            // Compared as unsigned, before the cast could change the value: 9223372036854775807
            // passes, 9223372036854775808 is refused as out of range.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return r.fail_here(invalid_value(n.found(), "i64"));
            out = static_cast<std::int64_t>(n.u);
            return true;
        case Number::Kind::signed_:
            out = n.i;
            return true;
        // A floating number is the wrong type here even when its value is whole; nothing is
        // rounded.
        case Number::Kind::floating:
            return r.fail_here(invalid_type(n.found(), "i64"));
        }
    }
    return r.invalid_type("i64");
}

bool json_read(TextReader& r, Value& out)
{
    return r.read_value(out);
}

bool json_read(ValueReader& r, Value const& v, std::string& out)
{
    if (!v.is_string())
        return r.fail(invalid_type(describe(v), "a string"));
    out.assign(v.get_string().data(), v.get_string().size());
    return true;
}

bool json_read(ValueReader& r, Value const& v, bool& out)
{
    if (!v.is_bool())
        return r.fail(invalid_type(describe(v), "a boolean"));
    out = v.get_bool();
    return true;
}

// Integers are accepted too, but beyond 2^53 they may lose precision: 9007199254740993 becomes
// 9007199254740992.
bool json_read(ValueReader& r, Value const& v, double& out)
{
    if (v.is_double())
        out = v.get_double();
    else if (v.is_int64())
        out = static_cast<double>(v.get_int64());
    else if (v.is_uint64())
        out = static_cast<double>(v.get_uint64());
    else
        return r.fail(invalid_type(describe(v), "f64"));
    return true;
}

bool json_read(ValueReader& r, Value const& v, std::int64_t& out)
{
    if (v.is_int64()) {
        out = v.get_int64();
        return true;
    }
    // A value built in code may hold a small number as unsigned, so 5 of that kind is taken, and
    // only numbers above the i64 maximum fail.
    if (v.is_uint64()) {
        if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return r.fail(invalid_value(describe(v), "i64"));
        out = static_cast<std::int64_t>(v.get_uint64());
        return true;
    }
    return r.fail(invalid_type(describe(v), "i64"));
}

// Takes any kind and cannot fail, so the reader goes unused.
bool json_read(ValueReader&, Value const& v, Value& out)
{
    out = v;
    return true;
}

// The writers have no failure to report; each replaces whatever out held before.
void json_write(std::string const& in, Value& out)
{
    out = boost::json::string(in);
}
void json_write(bool in, Value& out)
{
    out = in;
}
void json_write(double in, Value& out)
{
    out = in;
}
// Stored as int64 even when positive, so reading it back takes the signed branch.
void json_write(std::int64_t in, Value& out)
{
    out = in;
}
void json_write(Value const& in, Value& out)
{
    out = in;
}

}
