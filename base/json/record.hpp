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

    template<class F> void each(F&& f) const
    {
        std::apply([&](auto const&... k) { (f(k), ...); }, keys);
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

    // A table's keys as the one reader and writer of every record sees them (record.cpp): a
    // row per key. Only finding the member is made per key; reading and writing it is made per
    // member type, which the keys of a file's records share. Read inline in each record, the
    // tables made the records' objects much of the build's compile time, and each call made per
    // key chose among every reader the records declare.
    struct KeyRow {
        std::string_view name;
        Presence presence;
        Positional positional;
        bool is_extras;
        void const* key;
        void* (*member)(void const* key, void* record);
        bool (*read_text)(TextReader&, void* member);
        bool (*read_value)(ValueReader&, Value const&, void* member);
        void (*write)(void const* member, KeyRow const& row, Object& out);
        // Extras only: one value of a key the record does not know.
        bool (*read_extra_text)(TextReader& sub, std::string&& name, void* member);
        bool (*read_extra_value)(ValueReader&, Value const&, std::string_view name, void* member);
    };

    struct Rows {
        KeyRow const* rows;
        std::size_t size;
        ShortArray short_array;
        std::size_t extras; // the extras row, or size
        std::size_t positional_count;
    };

    bool read_rows(TextReader& r, Rows const& t, void* out, std::string_view name);
    bool read_rows(ValueReader& r, Value const& v, Rows const& t, void* out, std::string_view name);
    void write_rows(Rows const& t, void const* in, Value& out);

    template<class K, class R> void* member_of(void const* key, void* record)
    {
        return &(static_cast<R*>(record)->*(static_cast<K const*>(key)->member));
    }

    template<class M> bool read_field_text(TextReader& r, void* member)
    {
        M& m = *static_cast<M*>(member);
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

    template<class M> bool read_field_value(ValueReader& r, Value const& v, void* member)
    {
        M& m = *static_cast<M*>(member);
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

    template<class M> void write_field(void const* member, KeyRow const& row, Object& out)
    {
        M const& m = *static_cast<M const*>(member);
        Value v;
        if constexpr (is_optional<M>::value) {
            if (!m) {
                if (row.presence == Presence::optional_as_null)
                    out.emplace(row.name, nullptr);
                return;
            }
            json_write(*m, v);
        } else {
            json_write(m, v);
        }
        out.emplace(row.name, std::move(v));
    }

    template<class X> void write_extras(void const* member, KeyRow const&, Object& out)
    {
        for (auto const& [name, value] : *static_cast<OrderedMap<X> const*>(member)) {
            Value v;
            json_write(value, v);
            out.emplace(name, std::move(v));
        }
    }

    template<class X> bool read_extra_text(TextReader& sub, std::string&& name, void* member)
    {
        typename OrderedMap<X>::entries_type::value_type::second_type value {};
        if (!json_read(sub, value))
            return false;
        static_cast<OrderedMap<X>*>(member)->insert_or_assign(std::move(name), std::move(value));
        return true;
    }
    template<class X>
    bool read_extra_value(ValueReader& r, Value const& v, std::string_view name, void* member)
    {
        typename OrderedMap<X>::entries_type::value_type::second_type value {};
        if (!json_read(r, v, value))
            return false;
        static_cast<OrderedMap<X>*>(member)->insert_or_assign(std::string(name), std::move(value));
        return true;
    }

    template<class R, class M> constexpr KeyRow row_of(Key<R, M> const& k)
    {
        return { k.name, k.presence, k.positional, false, &k, &member_of<Key<R, M>, R>, &read_field_text<M>,
            &read_field_value<M>, &write_field<M>, nullptr, nullptr };
    }
    template<class R, class X> constexpr KeyRow row_of(ExtrasKey<R, X> const& k)
    {
        return { k.name, ExtrasKey<R, X>::presence, ExtrasKey<R, X>::positional, true, &k,
            &member_of<ExtrasKey<R, X>, R>, nullptr, nullptr, &write_extras<X>, &read_extra_text<X>,
            &read_extra_value<X> };
    }

    template<std::size_t N> struct TableRows {
        std::array<KeyRow, N> rows;
        ShortArray short_array;
        constexpr Rows view() const
        {
            std::size_t extras = N, positional = 0;
            for (std::size_t i = 0; i < N; ++i) {
                if (rows[i].is_extras)
                    extras = i;
                else
                    ++positional;
            }
            return { rows.data(), N, short_array, extras, positional };
        }
    };

    template<class R, class... K> constexpr TableRows<sizeof...(K)> rows_of(RecordTable<R, K...> const& t)
    {
        return std::apply(
            [&](auto const&... k) {
                return TableRows<sizeof...(K)> { { row_of(k)... }, t.short_array };
            },
            t.keys);
    }

    // The rows of a table known when compiling, made once.
    template<auto const& Table> inline constexpr auto table_rows = rows_of(Table);
    template<auto const& Table> inline constexpr Rows table_view = table_rows<Table>.view();

    template<class R, class Table>
    bool read_record(TextReader& r, Table const& t, R& out, std::string_view name)
    {
        auto const rows = rows_of(t);
        return read_rows(r, rows.view(), &out, name);
    }

    template<class R, class Table>
    bool read_record(ValueReader& r, Value const& v, Table const& t, R& out, std::string_view name)
    {
        auto const rows = rows_of(t);
        return read_rows(r, v, rows.view(), &out, name);
    }

    template<class R, class Table> void write_record(Table const& t, R const& in, Value& out)
    {
        auto const rows = rows_of(t);
        write_rows(rows.view(), &in, out);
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
        return ::base::json::detail::read_rows(                                                              \
            r, ::base::json::detail::table_view<Type##_json_table>, &out, Name);                             \
    }                                                                                                        \
    bool json_read(::base::json::ValueReader& r, ::base::json::Value const& v, Type& out)                    \
    {                                                                                                        \
        return ::base::json::detail::read_rows(                                                              \
            r, v, ::base::json::detail::table_view<Type##_json_table>, &out, Name);                          \
    }                                                                                                        \
    void json_write(Type const& in, ::base::json::Value& out)                                                \
    {                                                                                                        \
        ::base::json::detail::write_rows(::base::json::detail::table_view<Type##_json_table>, &in, out);     \
    }                                                                                                        \
    BASE_JSON_REGISTER(Type, Name)
