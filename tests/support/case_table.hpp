#pragma once

// The tests' one table of cases for records: each input read by its registered type name
// from text and from a parsed value, and compared with the value written back, or the error.

#include <base/json/registry.hpp>
#include <base/json/value.hpp>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace test_support::cases {

// from_text: the result read from text, the record written back or "error: ..."; empty
// when the input comes back as it is. An error without a position is compared without
// one. Read from a parsed value, the same input gives that result without the position,
// unless from_value says otherwise.
struct Case {
    std::string_view type;
    std::string input;
    std::string from_text = {};
    std::string from_value = {};
};

inline std::string strip_position(std::string const& message)
{
    static std::regex const position(" at line [0-9]+ column [0-9]+$");
    return std::regex_replace(message, position, "");
}

inline std::string outcome(std::expected<base::json::Value, base::json::ReadError> const& r)
{
    return r ? base::json::write(*r) : "error: " + r.error().text();
}

// A case whose input is read and written back unchanged.
inline Case same(std::string_view type, std::string input)
{
    return { type, std::move(input) };
}

// Runs a table. prepare: what a layer does to a parsed value before reading it (the
// application's records are made whole first).
struct Runner {
    void (*prepare)(base::json::Value&) = nullptr;

    void operator()(std::vector<Case> const& cases) const
    {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.type) + " " + c.input);
            auto const* entry = base::json::find_type(c.type);
            ASSERT_NE(entry, nullptr);
            std::string const expected = c.from_text.empty() ? c.input : c.from_text;
            std::string from_text = outcome(entry->from_text(c.input));
            if (expected.find(" at line ") == std::string::npos)
                from_text = strip_position(from_text);
            EXPECT_EQ(from_text, expected);
            auto parsed = base::json::parse(c.input);
            if (!parsed)
                continue;
            if (prepare)
                prepare(*parsed);
            EXPECT_EQ(outcome(entry->from_value(*parsed)),
                c.from_value.empty() ? strip_position(expected) : c.from_value);
        }
    }
};

inline constexpr Runner run {};

}
