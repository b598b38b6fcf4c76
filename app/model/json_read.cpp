/*
 * Reads JSON with null standing for whatever is absent or of another kind. Text lookups can
 * therefore take a failed member lookup unchecked. Returned pointers and views refer into the
 * value read and must not outlive it.
 */
#include <app/model/json_read.hpp>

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
        // For "/a/b" the first round reads "a" and leaves "/b"; an empty path gives the value
        // itself.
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

std::string s(base::json::Value const& v, std::string_view key)
{
    return std::string(text_of(member(v, key)));
}

}
