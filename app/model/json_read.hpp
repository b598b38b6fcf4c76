#pragma once

// Lenient reading of engine JSON: a missing member or one of another kind is absent,
// and an absent text is the empty text.

#include <base/json/read_number.hpp>
#include <base/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace model {

// The member of an object, or nothing.
base::json::Value const* member(base::json::Value const&, std::string_view key);
// A JSON pointer of plain "/key" steps (no escapes, no array indices).
base::json::Value const* pointer(base::json::Value const&, std::string_view path);

// The text of a string value, else "".
std::string_view text_of(base::json::Value const*);
// A string value, else nothing.
std::optional<std::string_view> string_of(base::json::Value const*);

// The string under a key of an object as an owned text; "" otherwise.
std::string s(base::json::Value const&, std::string_view key);

}
