#pragma once

// Every record, union and enum registers itself here under its type name, so tools
// can read any of them by name. The list is made by the tables themselves.

#include <base/json/codec.hpp>

#include <expected>
#include <string_view>
#include <vector>

namespace base::json {

struct TypeEntry {
    std::string_view name;
    // Reads the type and writes it back as a value.
    std::expected<Value, ReadError> (*from_text)(std::string_view);
    std::expected<Value, ReadError> (*from_value)(Value const&);
};

TypeEntry const* find_type(std::string_view name);
std::vector<std::string_view> type_names();

struct Registration {
    explicit Registration(TypeEntry);
};

template<class T> std::expected<Value, ReadError> round_trip_text(std::string_view text)
{
    auto read_back = read<T>(text);
    if (!read_back)
        return std::unexpected(std::move(read_back).error());
    return to_value(*read_back);
}

template<class T> std::expected<Value, ReadError> round_trip_value(Value const& v)
{
    auto read_back = read<T>(v);
    if (!read_back)
        return std::unexpected(std::move(read_back).error());
    return to_value(*read_back);
}

// An object holding only the tag: {"type": tag}.
Value tag_only(std::string_view tag, std::string_view tag_key = "type");

}

#define BASE_JSON_REGISTER(Type, Name)                                                                       \
    namespace {                                                                                              \
        ::base::json::Registration const Type##_json_registration { ::base::json::TypeEntry {                \
            Name, &::base::json::round_trip_text<Type>, &::base::json::round_trip_value<Type> } };           \
    }
