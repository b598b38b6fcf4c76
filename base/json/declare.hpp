#pragma once

#include <base/json/text_reader.hpp>

#include <boost/json/fwd.hpp>

namespace base::json {
class ValueReader;
using Value = boost::json::value;
}

// Declares a type's reader and writer functions; use in the type's namespace, in its header.
#define BASE_JSON_DECLARE(Type)                                                                              \
    bool json_read(::base::json::TextReader&, Type&);                                                        \
    bool json_read(::base::json::ValueReader&, ::base::json::Value const&, Type&);                           \
    void json_write(Type const&, ::base::json::Value&)
