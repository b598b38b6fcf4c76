#pragma once

// Record tables: a record is declared once as a table of keys, in wire order, and
// the generic reader and writer here do the rest, from text and from a value.
//
//   BASE_JSON_RECORD(TextRange, "TextRange",
//       base::json::key("start", &TextRange::start, base::json::required),
//       base::json::key("label", &TextRange::label, base::json::optional));
//
// Include this only from the .cpp that holds a record's table; headers declare the
// record's functions with BASE_JSON_DECLARE (declare.hpp).

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/registry.hpp>

#include <array>
#include <tuple>
#include <type_traits>

namespace base::json {

enum class Presence : std::uint8_t {
    required,
    optional, // missing or null reads as absent; absent is left out
    optional_as_null, // as optional, but absent is written as null
    defaulted, // missing keeps the member's default; always written
};

inline constexpr Presence required = Presence::required;
inline constexpr Presence optional = Presence::optional;
inline constexpr Presence optional_as_null = Presence::optional_as_null;
inline constexpr Presence defaulted = Presence::defaulted;

// A key that the positional form may not leave off, though it is optional.
enum class Positional : std::uint8_t { may_end_early, needed };

// What the number of "invalid length" tells when an array ends before a field that
// cannot be left off: how many elements there were, or that field's place from 0.
enum class ShortArray : std::uint8_t { tells_count, tells_place };

inline constexpr ShortArray short_array_tells_place = ShortArray::tells_place;

template<class T> struct is_optional : std::false_type {
};
template<class T> struct is_optional<std::optional<T>> : std::true_type {
};

// An optional member whose own reader takes null and may leave it empty for other
// values too; it is still left out when empty.
template<class T> struct reads_whole : std::false_type {
};

template<class R, class M> struct Key {
    static constexpr bool is_extras = false;
    std::string_view name;
    M R::*member;
    Presence presence;
    Positional positional;
};

// Every key the record does not know, kept with its value read as X.
template<class R, class X> struct ExtrasKey {
    static constexpr bool is_extras = true;
    using Map = OrderedMap<X>;
    static constexpr Presence presence = Presence::optional;
    static constexpr Positional positional = Positional::may_end_early;
    std::string_view name;
    Map R::*member;
};

template<class R, class M>
constexpr Key<R, M> key(
    std::string_view name, M R::*member, Presence presence, Positional positional = Positional::may_end_early)
{
    return { name, member, presence, positional };
}

template<class R, class X> constexpr ExtrasKey<R, X> extras(OrderedMap<X> R::*member)
{
    return { {}, member };
}

namespace detail {

    template<class R, class M> bool read_member(TextReader& r, Key<R, M> const& k, R& out)
    {
        M& m = out.*(k.member);
        if constexpr (is_optional<M>::value && !reads_whole<M>::value) {
            if (read_null(r)) {
                m.reset();
                return !r.failed();
            }
            m.emplace();
            return json_read(r, *m);
        } else {
            return json_read(r, m);
        }
    }

    template<class R, class M> bool read_member(ValueReader& r, Value const& v, Key<R, M> const& k, R& out)
    {
        M& m = out.*(k.member);
        if constexpr (is_optional<M>::value && !reads_whole<M>::value) {
            if (v.is_null()) {
                m.reset();
                return true;
            }
            m.emplace();
            return json_read(r, v, *m);
        } else {
            return json_read(r, v, m);
        }
    }

    template<class R, class M> void write_member(Key<R, M> const& k, R const& in, Object& out)
    {
        M const& m = in.*(k.member);
        if constexpr (is_optional<M>::value) {
            if (!m) {
                if (k.presence == Presence::optional_as_null)
                    out.emplace(k.name, nullptr);
                return;
            }
            Value v;
            json_write(*m, v);
            out.emplace(k.name, std::move(v));
        } else {
            Value v;
            json_write(m, v);
            out.emplace(k.name, std::move(v));
        }
    }

    // Extra keys are read by the object walk itself, never by position.
    template<class R, class X> bool read_member(TextReader&, ExtrasKey<R, X> const&, R&)
    {
        return false;
    }
    template<class R, class X> bool read_member(ValueReader&, Value const&, ExtrasKey<R, X> const&, R&)
    {
        return false;
    }

    template<class R, class X> void write_member(ExtrasKey<R, X> const& k, R const& in, Object& out)
    {
        for (auto const& [name, value] : in.*(k.member)) {
            Value v;
            json_write(value, v);
            out.emplace(name, std::move(v));
        }
    }

    template<class R, class M> constexpr void check_key(Key<R, M> const& k)
    {
        // A key that may be absent needs somewhere to say so.
        if (k.presence == Presence::optional || k.presence == Presence::optional_as_null) {
            if (!is_optional<M>::value)
                throw "an optional key needs a std::optional member";
        }
    }
    template<class R, class X> constexpr void check_key(ExtrasKey<R, X> const&) { }

}

template<class R, class... K> struct RecordTable {
    std::tuple<K...> keys;
    ShortArray short_array = ShortArray::tells_count;
    static constexpr std::size_t size = sizeof...(K);
    static constexpr std::size_t no_key = size;

    static constexpr bool has_extras() { return (K::is_extras || ...); }

    std::size_t find(std::string_view name) const { return find(name, std::index_sequence_for<K...> {}); }

    template<class F> bool visit(std::size_t index, F&& f) const
    {
        return visit(index, f, std::index_sequence_for<K...> {});
    }

    template<class F> void each(F&& f) const
    {
        std::apply([&](auto const&... k) { (f(k), ...); }, keys);
    }

    std::size_t positional_count() const
    {
        std::size_t n = 0;
        each([&](auto const& k) { n += k.is_extras ? 0 : 1; });
        return n;
    }

private:
    template<std::size_t... I>
    std::size_t find([[maybe_unused]] std::string_view name, std::index_sequence<I...>) const
    {
        std::size_t found = no_key;
        (void)((!K::is_extras && std::get<I>(keys).name == name ? (found = I, true) : false) || ...);
        return found;
    }

    template<class F, std::size_t... I> bool visit(std::size_t index, F& f, std::index_sequence<I...>) const
    {
        bool result = false;
        (void)((I == index ? (result = f(std::get<I>(keys)), true) : false) || ...);
        return result;
    }
};

template<class R, class... K> constexpr RecordTable<R, K...> record(K... keys)
{
    (detail::check_key(keys), ...);
    return { std::tuple<K...>(keys...) };
}

// A table whose too-short arrays are told as the table's option says.
template<class R, class... K> constexpr RecordTable<R, K...> record(ShortArray short_array, K... keys)
{
    (detail::check_key(keys), ...);
    return { std::tuple<K...>(keys...), short_array };
}

namespace detail {

    template<class Table> std::size_t extras_index(Table const& t)
    {
        std::size_t index = Table::no_key, i = 0;
        t.each([&](auto const& k) {
            if (k.is_extras)
                index = i;
            ++i;
        });
        return index;
    }

    // The first required key not seen fails the read.
    template<class R, class Table, class Fail>
    bool check_missing(Table const& t, std::array<bool, Table::size> const& seen, Fail&& fail)
    {
        bool ok = true;
        std::size_t i = 0;
        t.each([&](auto const& k) {
            if (ok && !seen[i] && !k.is_extras && k.presence == Presence::required)
                ok = fail(missing_field(k.name));
            ++i;
        });
        return ok;
    }

    template<class R, class Table> bool read_object_text(TextReader& r, Table const& t, R& out)
    {
        std::array<bool, Table::size> seen {};
        std::vector<std::pair<std::string, Span>> extra;
        bool ok = read_container(r, Bracket::object, [&] {
            bool first = true;
            std::string_view key;
            std::string scratch;
            int more;
            while ((more = r.next_key(first, key, scratch)) == 1) {
                std::size_t index = t.find(key);
                if (index == Table::no_key) {
                    if constexpr (Table::has_extras()) {
                        std::string owned(key);
                        Span span;
                        if (!r.colon() || !r.capture(span))
                            return false;
                        extra.emplace_back(std::move(owned), span);
                        continue;
                    }
                    if (!r.colon() || !r.skip_value())
                        return false;
                    continue;
                }
                if (seen[index])
                    return r.fail_unplaced(duplicate_field(key));
                seen[index] = true;
                if (!r.colon())
                    return false;
                if (!t.visit(index, [&](auto const& k) { return read_member(r, k, out); }))
                    return false;
            }
            if (more != 0)
                return false;
            return check_missing<R>(t, seen, [&](std::string m) { return r.fail_unplaced(std::move(m)); });
        });
        if (!ok)
            return false;
        if constexpr (Table::has_extras()) {
            // Extra values are read once the object is closed, and a failure among them is
            // told at that place.
            std::size_t index = extras_index(t);
            for (auto& [name, span] : extra) {
                bool read = t.visit(index, [&](auto const& k) {
                    if constexpr (std::decay_t<decltype(k)>::is_extras) {
                        typename std::decay_t<decltype(k)>::Map::entries_type::value_type::second_type
                            value {};
                        TextReader sub = r.sub(span);
                        if (!json_read(sub, value)) {
                            r.fail_here(sub.take_error().message);
                            return false;
                        }
                        (out.*(k.member)).insert_or_assign(std::move(name), std::move(value));
                    }
                    return true;
                });
                if (!read)
                    return false;
            }
        }
        return true;
    }

    // The array ended before key `place` of the table, which cannot be left off.
    template<class Table>
    std::string short_array(Table const& t, std::size_t elements, std::size_t place, std::string_view name)
    {
        std::size_t told = t.short_array == ShortArray::tells_place ? place : elements;
        return invalid_length(told, struct_with_elements(name, t.positional_count()));
    }

    template<class K> constexpr bool needed_in_array(K const& k)
    {
        return k.presence == Presence::required || k.positional == Positional::needed;
    }

    template<class R, class Table>
    bool read_array_text(TextReader& r, Table const& t, R& out, std::string_view name)
    {
        return read_container(r, Bracket::array, [&] {
            bool first = true;
            bool ended = false;
            bool ok = true;
            std::size_t elements = 0;
            std::size_t place = 0;
            t.each([&](auto const& k) {
                if (!ok)
                    return;
                std::size_t at = place++;
                if (!ended) {
                    int more = r.next_element(first);
                    if (more < 0) {
                        ok = false;
                        return;
                    }
                    if (more == 1) {
                        ok = read_member(r, k, out);
                        ++elements;
                        return;
                    }
                    ended = true;
                }
                if (needed_in_array(k))
                    ok = r.fail_unplaced(short_array(t, elements, at, name));
            });
            return ok;
        });
    }

    template<class R, class Table>
    bool read_record(TextReader& r, Table const& t, R& out, std::string_view name)
    {
        int c = r.peek_ws();
        if (c == '{')
            return read_object_text(r, t, out);
        if (c == '[' && !Table::has_extras())
            return read_array_text(r, t, out, name);
        return r.invalid_type("struct " + std::string(name));
    }

    template<class R, class Table>
    bool read_record(ValueReader& r, Value const& v, Table const& t, R& out, std::string_view name)
    {
        if (v.is_object()) {
            std::array<bool, Table::size> seen {};
            [[maybe_unused]] std::size_t extras_at = extras_index(t);
            for (auto const& e : v.get_object()) {
                std::size_t index = t.find(e.key());
                if (index == Table::no_key) {
                    if constexpr (Table::has_extras()) {
                        bool read = t.visit(extras_at, [&](auto const& k) {
                            if constexpr (std::decay_t<decltype(k)>::is_extras) {
                                typename std::decay_t<decltype(k)>::Map::entries_type::value_type::second_type
                                    value {};
                                if (!json_read(r, e.value(), value))
                                    return false;
                                (out.*(k.member)).insert_or_assign(std::string(e.key()), std::move(value));
                            }
                            return true;
                        });
                        if (!read)
                            return false;
                    }
                    continue;
                }
                seen[index] = true;
                if (!t.visit(index, [&](auto const& k) { return read_member(r, e.value(), k, out); }))
                    return false;
            }
            return check_missing<R>(t, seen, [&](std::string m) { return r.fail(std::move(m)); });
        }
        if (v.is_array() && !Table::has_extras()) {
            auto const& array = v.get_array();
            std::size_t count = t.positional_count();
            if (array.size() > count)
                return r.fail(invalid_length(array.size(), "fewer elements in array"));
            bool ok = true;
            std::size_t i = 0;
            t.each([&](auto const& k) {
                if (!ok)
                    return;
                if (i < array.size())
                    ok = read_member(r, array[i], k, out);
                else if (needed_in_array(k))
                    ok = r.fail(short_array(t, array.size(), i, name));
                ++i;
            });
            return ok;
        }
        return r.fail(invalid_type(describe(v), "struct " + std::string(name)));
    }

    template<class R, class Table> void write_record(Table const& t, R const& in, Value& out)
    {
        auto& object = out.emplace_object();
        object.reserve(Table::size);
        t.each([&](auto const& k) { write_member(k, in, object); });
    }

}

}

// Defines the three functions declared by BASE_JSON_DECLARE(Type) from a table, and
// registers the type by its name. Use inside the record's namespace.
#define BASE_JSON_RECORD(Type, Name, ...)                                                                    \
    namespace {                                                                                              \
        constexpr auto Type##_json_table = ::base::json::record<Type>(__VA_ARGS__);                          \
    }                                                                                                        \
    bool json_read(::base::json::TextReader& r, Type& out)                                                   \
    {                                                                                                        \
        return ::base::json::detail::read_record(r, Type##_json_table, out, Name);                           \
    }                                                                                                        \
    bool json_read(::base::json::ValueReader& r, ::base::json::Value const& v, Type& out)                    \
    {                                                                                                        \
        return ::base::json::detail::read_record(r, v, Type##_json_table, out, Name);                        \
    }                                                                                                        \
    void json_write(Type const& in, ::base::json::Value& out)                                                \
    {                                                                                                        \
        ::base::json::detail::write_record(Type##_json_table, in, out);                                      \
    }                                                                                                        \
    BASE_JSON_REGISTER(Type, Name)
