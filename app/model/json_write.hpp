#pragma once

// Small writers of the snapshot's values: an absent value is null, and so is a float
// that is not finite.

#include <base/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

inline base::json::Value num(double d)
{
    return std::isfinite(d) ? base::json::Value(d) : base::json::Value(nullptr);
}

inline base::json::Value opt(std::optional<std::string> const& v)
{
    return v ? base::json::Value(*v) : base::json::Value(nullptr);
}

inline base::json::Value opt(std::optional<double> const& v)
{
    return v ? num(*v) : base::json::Value(nullptr);
}

inline base::json::Value opt(std::optional<float> const& v)
{
    return v ? num(*v) : base::json::Value(nullptr);
}

inline base::json::Value opt(std::optional<std::uint64_t> const& v)
{
    return v ? base::json::Value(*v) : base::json::Value(nullptr);
}

inline base::json::Value strings(std::vector<std::string> const& list)
{
    base::json::Array out;
    out.reserve(list.size());
    for (auto const& s : list)
        out.emplace_back(s);
    return out;
}

}
