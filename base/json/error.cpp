/*
 * Builds the wording of JSON read failures and turns a finished failure into the program's general
 * error. The `found_*` functions phrase what was met and fit the `found` argument of
 * `invalid_type` and `invalid_value`, while `struct_with_elements` fits an `expected` argument. No
 * function keeps state; each text is put together from its arguments alone.
 */
#include <base/json/error.hpp>
#include <base/json/number.hpp>
#include <base/text.hpp>

#include <charconv>
#include <cstdio>

namespace base::json {

std::string ReadError::text() const
{
    if (!position)
        return message;
    return message + " at line " + std::to_string(position->line) + " column "
        + std::to_string(position->column);
}

Error ReadError::error() const
{
    // The position survives only as words inside the text, because nothing but text() is passed
    // on.
    return Error(ErrorKind::damaged, {}, text());
}

std::string found_integer(long long n)
{
    return "integer `" + std::to_string(n) + "`";
}
// Covers values past the long long range, such as 18446744073709551615, which found_integer cannot
// take.
std::string found_unsigned(unsigned long long n)
{
    return "integer `" + std::to_string(n) + "`";
}
std::string found_float(double d)
{
    // format_double keeps ".0", so the double 2 is told as `2.0` and stays distinct from the
    // integer `2`.
    return "floating point `" + format_double(d) + "`";
}

std::string found_string(std::string_view s)
{
    return "string " + text::quoted(s);
}

std::string invalid_type(std::string_view found, std::string_view expected)
{
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected)
{
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    // With struct_with_elements("TextRange", 2) as `expected` and a length of 1 this gives
    // "invalid length 1, expected struct TextRange with 2 elements".
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key)
{
    return "missing field `" + std::string(key) + "`";
}
std::string duplicate_field(std::string_view key)
{
    return "duplicate field `" + std::string(key) + "`";
}

std::string no_variant_matched(std::string_view type_name)
{
    return "data did not match any variant of untagged enum " + std::string(type_name);
}

std::string struct_with_elements(std::string_view name, std::size_t count)
{
    return "struct " + std::string(name) + " with " + std::to_string(count)
        + (count == 1 ? " element" : " elements");
}

}
