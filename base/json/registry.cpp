/*
 * Keeps the list of JSON types and reads or writes any of them by name. Registrations link
 * themselves into a list, which the first lookup copies into a sorted vector and thereby closes.
 * Reading through an entry makes a default object, fills it by the type's own functions, and
 * returns it rewritten as a Value.
 */
#include <base/json/registry.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace base::json {

namespace {

    // Set by constant initialization, so it is already null when the first registration runs,
    // whatever the order of the source files.
    Registration const* registered = nullptr; // newest first
    bool listed = false;

    // The registered types by name, sorted at the first lookup: a map filled by the registrations
    // took an allocation and a walk of the tree for each of some hundreds of types before main.
    std::vector<TypeEntry> const& entries()
    {
        static std::vector<TypeEntry> const sorted = [] {
            std::vector<TypeEntry> out;
            for (auto const* r = registered; r; r = r->next)
                out.push_back(r->entry);
            std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
            // Sorting has put equal names side by side, so checking neighbours finds every
            // duplicate.
            auto twice = std::adjacent_find(
                out.begin(), out.end(), [](auto const& a, auto const& b) { return a.name == b.name; });
            if (twice != out.end()) {
                std::fprintf(stderr, "two JSON types registered as %.*s\n", int(twice->name.size()),
                    twice->name.data());
                std::abort();
            }
            listed = true;
            return out;
        }();
        return sorted;
    }

}

Registration::Registration(TypeEntry e)
    : entry(e)
    , next(registered)
{
    // The sorted vector is never rebuilt, so a later type would be missing from lookups; stopping
    // makes that visible.
    if (listed) {
        std::fprintf(stderr, "the JSON type %.*s registered after the first lookup\n", int(e.name.size()),
            e.name.data());
        std::abort();
    }
    registered = this;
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
        // A copy would destroy the same object twice.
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
    // Text left after the value is a failure too, with its error taken from the same reader.
    if (!ops->read_text(r, held.value) || !r.end_of_text())
        return std::unexpected(r.take_error());
    return written(held);
}

std::expected<Value, ReadError> TypeEntry::from_value(Value const& v) const
{
    ValueReader r;
    Held held(ops);
    // There is no source text here, so the error carries no position.
    if (!ops->read_value(r, v, held.value))
        return std::unexpected(ReadError { r.take_message(), std::nullopt });
    return written(held);
}

TypeEntry const* find_type(std::string_view name)
{
    auto const& all = entries();
    auto it = std::lower_bound(
        all.begin(), all.end(), name, [](TypeEntry const& e, std::string_view n) { return e.name < n; });
    // The pointer stays valid because the static vector never changes after it is built.
    return it == all.end() || it->name != name ? nullptr : &*it;
}

std::vector<std::string_view> type_names()
{
    std::vector<std::string_view> names;
    for (auto const& entry : entries())
        names.push_back(entry.name);
    return names;
}

Value tag_only(std::string_view tag, std::string_view tag_key)
{
    Value v;
    v.emplace_object().emplace(tag_key, tag);
    return v;
}

}
