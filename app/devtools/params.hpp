#pragma once

// Reading a method's parameters: a member of the wrong JSON type counts as missing.

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace cdp::params {

inline base::json::Value const* member(base::json::Value const& params, char const* key)
{
    if (auto const* o = params.if_object())
        return o->if_contains(key);
    return nullptr;
}

inline std::optional<std::string> text(base::json::Value const& params, char const* key)
{
    if (auto const* v = member(params, key); v && v->is_string())
        return std::string(v->get_string());
    return std::nullopt;
}

// Any JSON number as a double; 0 when missing or not a number.
inline double number(base::json::Value const& params, char const* key)
{
    if (auto const* v = member(params, key)) {
        if (v->is_double())
            return v->get_double();
        if (v->is_int64())
            return double(v->get_int64());
        if (v->is_uint64())
            return double(v->get_uint64());
    }
    return 0;
}

// A whole JSON number that is not negative.
inline std::optional<std::uint64_t> whole(base::json::Value const* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_uint64())
        return v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0)
        return std::uint64_t(v->get_int64());
    return std::nullopt;
}

inline bool flag(base::json::Value const& params, char const* key)
{
    auto const* v = member(params, key);
    return v && v->is_bool() && v->get_bool();
}

}
