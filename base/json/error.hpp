#pragma once

#include <base/error.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

// One read failure: a message and, when it was read from text, where the reader stood.
struct ReadError {
    std::string message;
    std::optional<Position> position;

    // The message with " at line L column C" when it has a position.
    std::string text() const;
    // The failure as an error of every layer: damaged, its text the whole cause.
    Error error() const;
};

// What a reader found, as told in "invalid type" messages.
std::string found_integer(long long);
std::string found_unsigned(unsigned long long);
std::string found_float(double);
std::string found_string(std::string_view);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string no_variant_matched(std::string_view type_name);
// "struct Name with N elements" ("1 element" for one).
std::string struct_with_elements(std::string_view name, std::size_t count);

}
