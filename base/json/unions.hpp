#pragma once

// The three open forms of the records: string enums that keep any other string,
// unions tagged by a key that keep any other value whole, and untagged unions whose
// forms are tried in order.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/registry.hpp>

#include <array>
#include <variant>

namespace base::json {

// The value of an open union that none of its known variants read: kept as it came.
struct Unknown {
    Value raw;
    bool operator==(Unknown const&) const = default;
};

inline bool json_read(TextReader& r, Unknown& out)
{
    return r.read_value(out.raw);
}
inline bool json_read(ValueReader&, Value const& v, Unknown& out)
{
    out.raw = v;
    return true;
}
inline void json_write(Unknown const& in, Value& out)
{
    out = in.raw;
}

namespace detail {

    // Whether V is one of its enum's named enumerators: the compiler spells a named one by
    // its name and any other value as a cast, "(E)4".
    template<auto V> constexpr bool names_enumerator()
    {
        std::string_view f = __PRETTY_FUNCTION__;
        auto at = f.rfind(" = ");
        if (at == std::string_view::npos || at + 3 >= f.size())
            return false;
        char c = f[at + 3];
        return c != '(' && c != '-' && (c < '0' || c > '9');
    }

    // How many enumerators E has, numbered from 0 without gaps.
    template<class E, int I = 0> constexpr std::size_t enumerator_count()
    {
        if constexpr (I < 1024 && names_enumerator<static_cast<E>(I)>())
            return enumerator_count<E, I + 1>();
        else
            return static_cast<std::size_t>(I);
    }

}

// An open string enum. Traits give `Known` (an enum class numbered from 0 in the order
// of `spellings`), `spellings` and `name`.
template<class Traits> class OpenEnum {
public:
    using Known = typename Traits::Known;
    using traits = Traits;
    static_assert(detail::enumerator_count<Known>() == Traits::spellings.size(),
        "one spelling per enumerator of Known, in its order");

    OpenEnum() = default;
    OpenEnum(Known k)
        : m_value(k)
    {
    }
    static OpenEnum other(std::string text)
    {
        OpenEnum e;
        e.m_value = std::move(text);
        return e;
    }
    static OpenEnum from_text(std::string_view text)
    {
        if (auto k = known_from(text))
            return *k;
        return other(std::string(text));
    }
    static std::optional<Known> known_from(std::string_view text)
    {
        for (std::size_t i = 0; i < Traits::spellings.size(); ++i)
            if (Traits::spellings[i] == text)
                return static_cast<Known>(i);
        return std::nullopt;
    }

    std::optional<Known> known() const
    {
        if (auto const* k = std::get_if<Known>(&m_value))
            return *k;
        return std::nullopt;
    }
    std::string_view text() const
    {
        if (auto const* k = std::get_if<Known>(&m_value))
            return Traits::spellings[static_cast<std::size_t>(*k)];
        return std::get<std::string>(m_value);
    }
    bool operator==(OpenEnum const&) const = default;
    bool operator==(Known k) const { return known() == k; }

private:
    std::variant<Known, std::string> m_value {};
};

namespace detail {

    // The enum's rules on a whole value: a string, or a one-key object whose value is null.
    template<class Traits> bool enum_from_value(Value const& v, OpenEnum<Traits>& out)
    {
        if (v.is_string()) {
            out = OpenEnum<Traits>::from_text(std::string_view(v.get_string()));
            return true;
        }
        if (v.is_object() && v.get_object().size() == 1) {
            auto const& only = *v.get_object().begin();
            if (only.value().is_null()) {
                if (auto k = OpenEnum<Traits>::known_from(only.key())) {
                    out = *k;
                    return true;
                }
            }
        }
        return false;
    }

}

template<class Traits> bool json_read(TextReader& r, OpenEnum<Traits>& out)
{
    if (r.peek_ws() == '"') {
        std::string_view text;
        std::string scratch;
        if (!r.read_string(text, scratch))
            return false;
        out = OpenEnum<Traits>::from_text(text);
        return true;
    }
    Value v;
    if (!r.read_value(v))
        return false;
    if (detail::enum_from_value(v, out))
        return true;
    // Told where the value ends, before what follows it.
    return r.fail_here(no_variant_matched(Traits::name));
}

template<class Traits> bool json_read(ValueReader& r, Value const& v, OpenEnum<Traits>& out)
{
    if (detail::enum_from_value(v, out))
        return true;
    return r.fail(no_variant_matched(Traits::name));
}

template<class Traits> void json_write(OpenEnum<Traits> const& in, Value& out)
{
    out = boost::json::string(in.text());
}

// The tag of each known variant of a tagged union, in the order of its alternatives;
// the union's last alternative takes every other value.
template<std::size_t N> struct Tags {
    std::string_view key;
    std::array<std::string_view, N> tags;
};

// One row of a union's tag table: the alternative and the tag that picks it.
template<class A> struct TagOf {
    std::string_view tag;
};

template<class A> constexpr TagOf<A> tag(std::string_view text)
{
    return { text };
}

namespace detail {

    template<class A, class V, std::size_t I = 0> constexpr std::size_t alternative_index()
    {
        if constexpr (I == std::variant_size_v<V>)
            return I;
        else if constexpr (std::is_same_v<A, std::variant_alternative_t<I, V>>)
            return I;
        else
            return alternative_index<A, V, I + 1>();
    }

}

// The tag table of union U, each tag named with its alternative, so the tags follow
// the variant's order whatever order the rows are in. Every alternative but the last
// has exactly one row.
template<class U, class... A> constexpr Tags<sizeof...(A)> tags(std::string_view key, TagOf<A>... rows)
{
    using V = typename U::variant;
    constexpr std::size_t n = sizeof...(A);
    static_assert(n + 1 == std::variant_size_v<V>, "one tag per alternative but the last");
    static_assert(
        ((detail::alternative_index<A, V>() < n) && ...), "a tag names an alternative but the last");
    Tags<n> out { key, {} };
    std::array<bool, n> given {};
    auto place = [&](std::size_t index, std::string_view text) {
        if (given[index])
            throw "two tags name one alternative";
        given[index] = true;
        out.tags[index] = text;
    };
    (place(detail::alternative_index<A, V>(), rows.tag), ...);
    return out;
}

// The tag of the alternative a union holds; for its last alternative, the kept value's own tag
// when that is a text, else "".
template<class U, std::size_t N> std::string_view tag_of(Tags<N> const& tags, U const& u)
{
    auto const& v = static_cast<typename U::variant const&>(u);
    if (v.index() < N)
        return tags.tags[v.index()];
    if (auto const* o = std::get<N>(v).raw.if_object())
        if (auto const* t = o->if_contains(tags.key); t && t->is_string())
            return t->get_string();
    return {};
}

namespace detail {

    // One move of the whole variant serves every alternative. Assigning an alternative
    // itself instantiates a destroy of whatever was held, once per alternative, so a union
    // of seventy forms compiled in time quadratic in their count.
    template<std::size_t I, class U, class A> void assign_alternative(U& out, A&& alternative)
    {
        using V = typename U::variant;
        static_cast<V&>(out) = V(std::in_place_index<I>, std::forward<A>(alternative));
    }

    template<class U, std::size_t I> bool read_tagged_alternative(Value const& v, U& out)
    {
        ValueReader r;
        std::variant_alternative_t<I, typename U::variant> alternative {};
        if (!json_read(r, v, alternative))
            return false;
        assign_alternative<I>(out, std::move(alternative));
        return true;
    }

    template<class U, std::size_t N, std::size_t... I>
    void read_tagged_variant(Value const& v, std::size_t index, U& out, std::index_sequence<I...>)
    {
        bool read = false;
        (void)((I == index ? (read = read_tagged_alternative<U, I>(v, out), true) : false) || ...);
        if (!read)
            out = Unknown { v };
    }

    // A tagged union never fails on a value: what its variants cannot read stays whole.
    template<class U, std::size_t N> void tagged_from_value(Value const& v, Tags<N> const& tags, U& out)
    {
        static_assert(
            std::variant_size_v<typename U::variant> == N + 1, "one tag per known variant, then Unknown");
        if (v.is_object()) {
            if (auto const* tag = v.get_object().if_contains(tags.key); tag && tag->is_string()) {
                std::string_view text = tag->get_string();
                for (std::size_t i = 0; i < N; ++i) {
                    if (tags.tags[i] == text) {
                        read_tagged_variant<U, N>(v, i, out, std::make_index_sequence<N> {});
                        return;
                    }
                }
            }
        }
        out = Unknown { v };
    }

    template<class U, std::size_t N> bool read_tagged(TextReader& r, Tags<N> const& tags, U& out)
    {
        Value v;
        if (!r.read_value(v))
            return false;
        tagged_from_value(v, tags, out);
        return true;
    }

    // The record written as an object whose first key is the tag.
    template<class A>
    void write_with_tag(std::string_view key, std::string_view tag, A const& alternative, Value& out)
    {
        Value body;
        json_write(alternative, body);
        auto& object = out.emplace_object();
        object.reserve((body.is_object() ? body.get_object().size() : 0) + 1);
        object.emplace(key, tag);
        if (body.is_object())
            for (auto const& e : body.get_object())
                object.emplace(e.key(), e.value());
    }

    template<class U, std::size_t N> void write_tagged(Tags<N> const& tags, U const& in, Value& out)
    {
        std::visit(
            [&]<class A>(A const& alternative) {
                if constexpr (std::is_same_v<A, Unknown>) {
                    out = alternative.raw;
                } else {
                    write_with_tag(tags.key, tags.tags[in.index()], alternative, out);
                }
            },
            static_cast<typename U::variant const&>(in));
    }

    template<class U, std::size_t I> bool untagged_form_text(TextReader const& r, Span span, U& out)
    {
        TextReader sub = r.sub(span);
        std::variant_alternative_t<I, typename U::variant> form {};
        if (!json_read(sub, form) || !sub.end_of_text())
            return false;
        assign_alternative<I>(out, std::move(form));
        return true;
    }

    template<class U, std::size_t I> bool untagged_form_value(Value const& v, U& out)
    {
        ValueReader r;
        std::variant_alternative_t<I, typename U::variant> form {};
        if (!json_read(r, v, form))
            return false;
        assign_alternative<I>(out, std::move(form));
        return true;
    }

    template<class U, std::size_t... I>
    bool untagged_try_text(TextReader const& r, Span span, U& out, std::index_sequence<I...>)
    {
        return (untagged_form_text<U, I>(r, span, out) || ...);
    }

    template<class U, std::size_t... I>
    bool untagged_try_value(Value const& v, U& out, std::index_sequence<I...>)
    {
        return (untagged_form_value<U, I>(v, out) || ...);
    }

    template<class U> bool read_untagged(TextReader& r, U& out, std::string_view name)
    {
        Span span;
        if (!r.capture(span))
            return false;
        constexpr auto forms = std::make_index_sequence<std::variant_size_v<typename U::variant>> {};
        if (untagged_try_text(r, span, out, forms))
            return true;
        return r.fail_here(no_variant_matched(name));
    }

    template<class U> bool read_untagged(ValueReader& r, Value const& v, U& out, std::string_view name)
    {
        constexpr auto forms = std::make_index_sequence<std::variant_size_v<typename U::variant>> {};
        if (untagged_try_value(v, out, forms))
            return true;
        return r.fail(no_variant_matched(name));
    }

    template<class U> void write_untagged(U const& in, Value& out)
    {
        std::visit(
            [&](auto const& form) { json_write(form, out); }, static_cast<typename U::variant const&>(in));
    }

}

}

// A union tagged by TagKey: Type derives from std::variant<Known..., base::json::Unknown>,
// and each known alternative follows with its tag, as base::json::tag<Alternative>("tag").
#define BASE_JSON_TAGGED(Type, Name, TagKey, ...)                                                            \
    namespace {                                                                                              \
        constexpr auto Type##_json_tags = ::base::json::tags<Type>(TagKey, __VA_ARGS__);                     \
    }                                                                                                        \
    bool json_read(::base::json::TextReader& r, Type& out)                                                   \
    {                                                                                                        \
        return ::base::json::detail::read_tagged(r, Type##_json_tags, out);                                  \
    }                                                                                                        \
    bool json_read(::base::json::ValueReader&, ::base::json::Value const& v, Type& out)                      \
    {                                                                                                        \
        ::base::json::detail::tagged_from_value(v, Type##_json_tags, out);                                   \
        return true;                                                                                         \
    }                                                                                                        \
    void json_write(Type const& in, ::base::json::Value& out)                                                \
    {                                                                                                        \
        ::base::json::detail::write_tagged(Type##_json_tags, in, out);                                       \
    }                                                                                                        \
    BASE_JSON_REGISTER(Type, Name)

// A union whose forms, the alternatives of Type's std::variant, are tried in order.
#define BASE_JSON_UNTAGGED(Type, Name)                                                                       \
    bool json_read(::base::json::TextReader& r, Type& out)                                                   \
    {                                                                                                        \
        return ::base::json::detail::read_untagged(r, out, Name);                                            \
    }                                                                                                        \
    bool json_read(::base::json::ValueReader& r, ::base::json::Value const& v, Type& out)                    \
    {                                                                                                        \
        return ::base::json::detail::read_untagged(r, v, out, Name);                                         \
    }                                                                                                        \
    void json_write(Type const& in, ::base::json::Value& out)                                                \
    {                                                                                                        \
        ::base::json::detail::write_untagged(in, out);                                                       \
    }                                                                                                        \
    BASE_JSON_REGISTER(Type, Name)

// Registers an open enum (declared with OpenEnum) under its name.
#define BASE_JSON_ENUM(Type) BASE_JSON_REGISTER(Type, Type::traits::name)
