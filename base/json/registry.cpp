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

namespace {

    // A value of the entry's type, destroyed with it.
    struct Held {
        TypeOps const* ops;
        void* value;
        explicit Held(TypeOps const* o)
            : ops(o)
            , value(o->make())
        {
        }
        Held(Held const&) = delete;
        Held& operator=(Held const&) = delete;
        ~Held() { ops->destroy(value); }
    };

    Value written(Held const& held)
    {
        Value v;
        held.ops->write(held.value, v);
        return v;
    }

}

std::expected<Value, ReadError> TypeEntry::from_text(std::string_view text) const
{
    TextReader r(text);
    Held held(ops);
    if (!ops->read_text(r, held.value) || !r.end_of_text())
        return std::unexpected(r.take_error());
    return written(held);
}

std::expected<Value, ReadError> TypeEntry::from_value(Value const& v) const
{
    ValueReader r;
    Held held(ops);
    if (!ops->read_value(r, v, held.value))
        return std::unexpected(ReadError { r.take_message(), std::nullopt });
    return written(held);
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
