#include <app/model/json_read.hpp>

#include <cmath>

namespace model {

base::json::Value const* member(base::json::Value const& v, std::string_view key)
{
    auto const* object = v.if_object();
    return object ? object->if_contains(key) : nullptr;
}

base::json::Value const* pointer(base::json::Value const& v, std::string_view path)
{
    base::json::Value const* at = &v;
    while (at && !path.empty()) {
        if (path.front() != '/')
            return nullptr;
        path.remove_prefix(1);
        auto end = path.find('/');
        at = member(*at, path.substr(0, end));
        path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    }
    return at;
}

std::string_view text_of(base::json::Value const* v)
{
    return string_of(v).value_or(std::string_view());
}

std::optional<std::string_view> string_of(base::json::Value const* v)
{
    if (!v || !v->is_string())
        return std::nullopt;
    auto const& s = v->get_string();
    return std::string_view(s.data(), s.size());
}

std::optional<double> number_of(base::json::Value const* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_double())
        return v->get_double();
    if (v->is_int64())
        return static_cast<double>(v->get_int64());
    if (v->is_uint64())
        return static_cast<double>(v->get_uint64());
    return std::nullopt;
}

std::optional<std::uint64_t> unsigned_of(base::json::Value const* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_uint64())
        return v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0)
        return static_cast<std::uint64_t>(v->get_int64());
    return std::nullopt;
}

std::optional<std::uint64_t> count_of(base::json::Value const* v)
{
    if (auto n = unsigned_of(v))
        return n;
    if (v && v->is_double()) {
        double d = v->get_double();
        if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d)
            return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

std::string s(base::json::Value const& v, std::string_view key)
{
    return std::string(text_of(member(v, key)));
}

}
