#include <base/json/registry.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace base::json {

namespace {

    std::map<std::string_view, TypeEntry>& entries()
    {
        static std::map<std::string_view, TypeEntry> map;
        return map;
    }

}

Registration::Registration(TypeEntry entry)
{
    auto [it, inserted] = entries().emplace(entry.name, entry);
    if (!inserted) {
        std::fprintf(
            stderr, "two JSON types registered as %.*s\n", int(entry.name.size()), entry.name.data());
        std::abort();
    }
}

TypeEntry const* find_type(std::string_view name)
{
    auto it = entries().find(name);
    return it == entries().end() ? nullptr : &it->second;
}

std::vector<std::string_view> type_names()
{
    std::vector<std::string_view> names;
    for (auto const& [name, entry] : entries())
        names.push_back(name);
    return names;
}

Value tag_only(std::string_view tag, std::string_view tag_key)
{
    Value v;
    v.emplace_object().emplace(tag_key, tag);
    return v;
}

}
