#pragma once

// The JSON value every record is read from and written to, its strict parser
// and its compact writer.

#include <base/json/error.hpp>

#include <boost/json/value.hpp>
#include <expected>
#include <string>
#include <string_view>

namespace base::json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

// Parses exactly one JSON value surrounded by nothing but white space. Objects keep
// the order of the text; a repeated key keeps its first place and takes the last
// value. Whole numbers stay integers (u64, or i64 when negative); everything else is
// a double.
std::expected<Value, ReadError> parse(std::string_view text);

// Compact text: no white space, only the escapes JSON requires, numbers in the
// record number form.
std::string write(Value const&);
void write_to(std::string& out, Value const&);
void write_string_to(std::string& out, std::string_view);

// The nested text of a compact text (as `write` makes it) for a file people read: each member and
// element on a line of its own, two blanks per level, ": " after a key, an empty object or array
// as "{}" or "[]", no newline at the end. Strings and numbers are kept as they are.
std::string pretty(std::string_view compact);

}
