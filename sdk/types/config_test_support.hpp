#pragma once

// The table runner of the configuration tests: each case is read by type name from
// text and from the parsed value, and written back.

#include <base/json/registry.hpp>
#include <base/json/value.hpp>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::types::config_testing {

// `expected` is the value written back, or "error: ..."; empty means the input comes
// back as it is. An error is compared without its position unless it names one. Read
// from a parsed value, the same input gives the same result unless from_value says
// otherwise.
struct Case {
    std::string_view type;
    std::string input;
    std::string expected = {};
    std::string from_value = {};
};

inline std::string strip_position(std::string const& message)
{
    return std::regex_replace(message, std::regex(" at line [0-9]+ column [0-9]+$"), "");
}

inline std::string outcome(std::expected<base::json::Value, base::json::ReadError> const& r, bool positions)
{
    if (r)
        return base::json::write(*r);
    return "error: " + (positions ? r.error().text() : r.error().message);
}

inline void run(std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.input);
        auto const* entry = base::json::find_type(c.type);
        ASSERT_NE(entry, nullptr);
        std::string expected = c.expected.empty() ? c.input : c.expected;
        bool positions = expected.find(" at line ") != std::string::npos;
        EXPECT_EQ(outcome(entry->from_text(c.input), positions), expected);
        auto parsed = base::json::parse(c.input);
        if (!parsed)
            continue;
        EXPECT_EQ(outcome(entry->from_value(*parsed), false),
            c.from_value.empty() ? strip_position(expected) : c.from_value);
    }
}

}
