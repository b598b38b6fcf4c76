#pragma once

// The application's records use the core's tables under a name of their own in the
// registry ("qvx_api::Session"), so they never clash with the engine's records of the
// same name, while their messages name the record alone ("struct Session"). Include
// this only from the .cpp that holds a record's table.

#include <base/json/record.hpp>

#include <string_view>

namespace qvx_api {

// "qvx_api::Session" -> "Session".
constexpr std::string_view record_name(std::string_view registered)
{
    auto at = registered.rfind("::");
    return at == std::string_view::npos ? registered : registered.substr(at + 2);
}

}

#define QVX_API_RECORD(Type, Name, ...)                                                                      \
    namespace {                                                                                              \
        constexpr auto Type##_json_table = ::base::json::record<Type>(__VA_ARGS__);                          \
    }                                                                                                        \
    bool json_read(::base::json::TextReader& r, Type& out)                                                   \
    {                                                                                                        \
        return ::base::json::detail::read_rows(                                                              \
            r, ::base::json::detail::table_view<Type##_json_table>, &out, ::qvx_api::record_name(Name));     \
    }                                                                                                        \
    bool json_read(::base::json::ValueReader& r, ::base::json::Value const& v, Type& out)                    \
    {                                                                                                        \
        return ::base::json::detail::read_rows(                                                              \
            r, v, ::base::json::detail::table_view<Type##_json_table>, &out, ::qvx_api::record_name(Name));  \
    }                                                                                                        \
    void json_write(Type const& in, ::base::json::Value& out)                                                \
    {                                                                                                        \
        ::base::json::detail::write_rows(::base::json::detail::table_view<Type##_json_table>, &in, out);     \
    }                                                                                                        \
    BASE_JSON_REGISTER(Type, Name)

// Registers the list of a record, read whole or not at all, as Name + "[]".
#define QVX_API_LIST(Type, Name)                                                                             \
    namespace {                                                                                              \
        ::base::json::Registration const Type##_list_json_registration {                                     \
            ::base::json::type_entry<std::vector<Type>>(Name "[]")                                           \
        };                                                                                                   \
    }
