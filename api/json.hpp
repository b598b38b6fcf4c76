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
template<class T>
struct SortedMap : std::map<std::string, T, std::less<>> {
    using std::map<std::string, T, std::less<>>::map;
};

template<class T>
bool json_read(base::json::TextReader& r, SortedMap<T>& out)
{
    if (r.peek_ws() != '{')
        return r.invalid_type("a map");
    out.clear();
    return base::json::read_container(r, [&] {
        bool first = true;
        std::string_view key;
        std::string scratch;
        int more;
        while ((more = r.next_key(first, key, scratch)) == 1) {
            std::string owned(key);
            T value {};
            if (!r.colon() || !json_read(r, value))
                return false;
            out.insert_or_assign(std::move(owned), std::move(value));
        }
        return more == 0;
    }, true);
}

template<class T>
bool json_read(base::json::ValueReader& r, base::json::Value const& v, SortedMap<T>& out)
{
    if (!v.is_object())
        return r.fail(base::json::invalid_type(base::json::describe(v), "a map"));
    out.clear();
    for (auto const& e : v.get_object()) {
        T value {};
        if (!json_read(r, e.value(), value))
            return false;
        out.insert_or_assign(std::string(e.key()), std::move(value));
    }
    return true;
}

template<class T>
void json_write(SortedMap<T> const& in, base::json::Value& out)
{
    auto& object = out.emplace_object();
    for (auto const& [k, v] : in) {
        base::json::Value element;
        json_write(v, element);
        object.emplace(k, std::move(element));
    }
}

}
