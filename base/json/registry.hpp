#pragma once

// Every record, union and enum registers itself here under its type name, so tools
// can read any of them by name. The list is made by the tables themselves.

#include <base/json/codec.hpp>

#include <expected>
#include <string_view>
#include <vector>

namespace base::json {

// What the registry does with one type, through functions made per type: each stands for a
// call of the type's own reader or writer. The reading and writing around them is shared
// (registry.cpp); made per type, it was half the compile time of the records' objects.
struct TypeOps {
    void* (*make)(); // a default value, on the heap
    void (*destroy)(void*);
    bool (*read_text)(TextReader&, void* out);
    bool (*read_value)(ValueReader&, Value const&, void* out);
    void (*write)(void const* in, Value& out);
};

struct TypeEntry {
    std::string_view name;
    TypeOps const* ops;

    // Reads the type and writes it back as a value.
    std::expected<Value, ReadError> from_text(std::string_view text) const;
    std::expected<Value, ReadError> from_value(Value const& v) const;
};

TypeEntry const* find_type(std::string_view name);
std::vector<std::string_view> type_names();

// One per type, made before main: it only links itself into a list, which the first lookup sorts.
struct Registration {
    explicit Registration(TypeEntry);

    TypeEntry const entry;
    Registration const* const next;
};

namespace detail {

    template<class T> void* make_default()
    {
        return new T {};
    }
    template<class T> void destroy(void* p)
    {
        delete static_cast<T*>(p);
    }
    template<class T> bool read_text_as(TextReader& r, void* out)
    {
        return json_read(r, *static_cast<T*>(out));
    }
    template<class T> bool read_value_as(ValueReader& r, Value const& v, void* out)
    {
        return json_read(r, v, *static_cast<T*>(out));
    }
    template<class T> void write_as(void const* in, Value& out)
    {
        json_write(*static_cast<T const*>(in), out);
    }

    template<class T>
    inline constexpr TypeOps type_ops { &make_default<T>, &destroy<T>, &read_text_as<T>, &read_value_as<T>,
        &write_as<T> };

}

template<class T> constexpr TypeEntry type_entry(std::string_view name)
{
    return { name, &detail::type_ops<T> };
}

// An object holding only the tag: {"type": tag}.
Value tag_only(std::string_view tag, std::string_view tag_key = "type");

}

#define BASE_JSON_REGISTER(Type, Name)                                                                       \
    namespace {                                                                                              \
        ::base::json::Registration const Type##_json_registration { ::base::json::type_entry<Type>(Name) };  \
    }
