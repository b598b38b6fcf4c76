#pragma once

// The tests' one table runner: each case reads an input by a registered name from
// text and from a parsed value, and compares the record written back, or the error.

#include <api/json.hpp>

#include <base/json/registry.hpp>
#include <base/json/value.hpp>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace qvx_api::testing {

// The value path is the one a typed reply takes: parsed, then made whole. Unless
// from_value says otherwise, it gives the text path's result without the position.
struct Case {
    std::string_view type;
    std::string input;
    std::string from_text;
    std::string from_value = {};
};

inline std::string outcome(std::expected<base::json::Value, base::json::ReadError> const& r)
{
    return r ? base::json::write(*r) : "error: " + r.error().text();
}

inline std::string strip_position(std::string const& message)
{
    return std::regex_replace(message, std::regex(" at line [0-9]+ column [0-9]+$"), "");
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
        json::whole(*parsed);
        std::string expected = c.from_value.empty() ? strip_position(c.from_text) : c.from_value;
        EXPECT_EQ(outcome(entry->from_value(*parsed)), expected);
    }
}

}
