#pragma once

// The tests' table of cases: a record read by its registered name from text and from
// a parsed value, and written back. Used by the *_test.cpp files beside it.

#include <base/json/registry.hpp>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace velquin::types::testing {

// The result read from text: the record written back, or "error: ...". Read from a
// parsed value, the same input gives that result without the position, unless
// from_value says otherwise.
struct Case {
    std::string_view type;
    std::string input;
    std::string from_text;
    std::string from_value = {};
};

inline std::string strip_position(std::string const& message)
{
    return std::regex_replace(message, std::regex(" at line [0-9]+ column [0-9]+$"), "");
}

inline std::string outcome(std::expected<base::json::Value, base::json::ReadError> const& r)
{
    return r ? base::json::write(*r) : "error: " + r.error().text();
}

// A case whose input is read and written back unchanged.
inline Case same(std::string_view type, std::string input)
{
    std::string expected = input;
    return { type, std::move(input), std::move(expected) };
}

inline void run(std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.input);
        auto const* entry = base::json::find_type(c.type);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(outcome(entry->from_text(c.input)), c.from_text);
        auto parsed = base::json::parse(c.input);
        if (!parsed)
            continue;
        std::string expected = c.from_value.empty() ? strip_position(c.from_text) : c.from_value;
        EXPECT_EQ(outcome(entry->from_value(*parsed)), expected);
    }
}

}
