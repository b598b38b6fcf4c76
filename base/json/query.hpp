#pragma once

// Query records written as application/x-www-form-urlencoded text: each key that holds
// a value, in the record's order, as name=value.

#include <base/json/codec.hpp>

#include <string>
#include <string_view>

namespace base::json {

// The one number form of every query: a whole value below 2^53 as a plain integer;
// anything else in shortest round-trip digits, a whole value keeping ".0", the
// exponent without "+" (1e300); "NaN", "inf", "-inf".
std::string format_query_number(double);

// Form-urlencoding: letters, digits and "*-._" kept, space as "+", the rest as %XX.
void append_form_encoded(std::string& out, std::string_view);

// The pairs of a record written to an object. A list repeats its name once per element;
// null entries are left out.
std::string write_query(Value const& object);

template<class T> std::string to_query(T const& record)
{
    return write_query(to_value(record));
}

}
