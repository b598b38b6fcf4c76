/*
 * Turns whole floats in a JSON tree into integers, and reads and writes Count. The first step
 * prepares values for the second, because both Count readers refuse a floating number even when it
 * is whole. One reader works on text and the other on a parsed value; they accept the same range
 * and word their errors alike.
 */
#include <api/json.hpp>

#include <cmath>

namespace qvx_api::json {

void whole(base::json::Value& v)
{
    switch (v.kind()) {
    case boost::json::kind::double_: {
        double d = v.get_double();
        // 2^53: beyond it not every whole double is one integer apart.
        if (std::fabs(d) <= 9007199254740992.0 && std::trunc(d) == d) {
            // -0.0 passes this test and becomes unsigned 0, while -7.0 becomes signed -7. Infinity
            // and NaN have already failed the magnitude check, so both casts stay in range.
            if (d >= 0)
                v = static_cast<std::uint64_t>(d);
            else
                v = static_cast<std::int64_t>(d);
        }
        break;
    }
    case boost::json::kind::array:
        for (auto& e : v.get_array())
            whole(e);
        break;
    case boost::json::kind::object:
        for (auto& e : v.get_object())
            whole(e.value());
        break;
    default:
        break;
    }
}

}

namespace qvx_api {

bool json_read(base::json::TextReader& r, Count& out)
{
    // Looks at the first character before reading a number, so null or a string is reported as a
    // wrong type, not as a malformed number.
    int c = r.peek_ws();
    if (c != '-' && (c < '0' || c > '9'))
        return r.invalid_type("u64");
    base::json::Number n;
    if (!r.read_number(n))
        return false;
    switch (n.kind) {
    case base::json::Number::Kind::unsigned_:
        out = n.u;
        return true;
    case base::json::Number::Kind::signed_:
        return r.fail_here(base::json::invalid_value(n.found(), "u64"));
    case base::json::Number::Kind::floating:
        break;
    }
    return r.fail_here(base::json::invalid_type(n.found(), "u64"));
}

bool json_read(base::json::ValueReader& r, base::json::Value const& v, Count& out)
{
    if (v.is_uint64()) {
        out = v.get_uint64();
        return true;
    }
    if (v.is_int64()) {
        if (v.get_int64() < 0)
            return r.fail(base::json::invalid_value(base::json::describe(v), "u64"));
        // Negative values have returned above, so the cast keeps the number as it is.
        out = static_cast<std::uint64_t>(v.get_int64());
        return true;
    }
    return r.fail(base::json::invalid_type(base::json::describe(v), "u64"));
}

void json_write(Count const& in, base::json::Value& out)
{
    out = in.value;
}

}
