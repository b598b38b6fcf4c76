/*
 * Reads numbers out of JSON values by checking the stored kind, giving nothing where it does not
 * fit. `count_of` tries `unsigned_of` first and looks at doubles only after that, so integers
 * never pass through a double and keep every digit.
 */
#include <base/json/read_number.hpp>

#include <cmath>
#include <limits>

namespace base::json {

std::optional<double> number_of(Value const* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_double())
        return v->get_double();
    // Integers beyond 2^53 may be rounded to the nearest double.
    if (v->is_int64())
        return static_cast<double>(v->get_int64());
    if (v->is_uint64())
        return static_cast<double>(v->get_uint64());
    return std::nullopt;
}

std::optional<std::uint64_t> unsigned_of(Value const* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_uint64())
        return v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0)
        return static_cast<std::uint64_t>(v->get_int64());
    return std::nullopt;
}

std::optional<std::uint64_t> count_of(Value const* v)
{
    if (auto n = unsigned_of(v))
        return n;
    if (!v || !v->is_double())
        return std::nullopt;
    double d = v->get_double();
    // Written as !(d >= 0) so that NaN is turned away too; -0.0 passes and counts as 0.
    if (!(d >= 0) || std::isinf(d) || std::trunc(d) != d)
        return std::nullopt;
    // 2^64: the first double a 64-bit count cannot hold.
    constexpr double past = 18446744073709551616.0;
    // Casting a double of 2^64 or more would be undefined, so the comparison must come first.
    return d < past ? static_cast<std::uint64_t>(d) : std::numeric_limits<std::uint64_t>::max();
}

}
