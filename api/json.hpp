#pragma once

// What the application's records add to the JSON core: the whole-number rule, an
// unsigned count, and a map kept in key order.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <string>

namespace qvx_api::json {

// Turns every floating-point number that is whole and of magnitude at most 2^53 into
// an integer (unsigned from 0 up, -0.0 included; signed below), in place and through
// every array and object. Typed replies hold many counts as floats, and an integer
// field refuses a float even when it is whole.
void whole(base::json::Value&);

}

namespace qvx_api {

// An unsigned 64-bit count, read only from a whole JSON number from 0 to 2^64 - 1:
// a negative one is an invalid value, a fraction or exponent an invalid type.
struct Count {
    std::uint64_t value = 0;

    constexpr Count() = default;
    constexpr Count(std::uint64_t v)
        : value(v)
    {
    }
    constexpr operator std::uint64_t() const { return value; }
    auto operator<=>(Count const&) const = default;
};
BASE_JSON_DECLARE(Count);

// A string-keyed map in byte order of its keys; a key read twice keeps the later value.
template<class T> struct SortedMap : std::map<std::string, T, std::less<>> {
    using std::map<std::string, T, std::less<>>::map;
};

template<class T> bool json_read(base::json::TextReader& r, SortedMap<T>& out)
{
    return base::json::read_map(r, out);
}

template<class T> bool json_read(base::json::ValueReader& r, base::json::Value const& v, SortedMap<T>& out)
{
    return base::json::read_map(r, v, out);
}

template<class T> void json_write(SortedMap<T> const& in, base::json::Value& out)
{
    base::json::write_map(in, out);
}

}
