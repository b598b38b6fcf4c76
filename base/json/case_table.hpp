#pragma once

// The tests' one table of cases: each input read by a registered type name from text
// and from a parsed value, and compared with the value written back, or the error.

#include <base/json/registry.hpp>
#include <base/json/value.hpp>

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace base::json::testing {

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

inline std::string outcome(std::expected<Value, ReadError> const& r)
{
    return r ? write(*r) : "error: " + r.error().text();
}

// A case whose input is read and written back unchanged.
inline Case same(std::string_view type, std::string input)
{
    std::string expected = input;
    return { type, std::move(input), std::move(expected) };
}

// prepare: what happens to the parsed value before it is read (a layer's own rule).
inline void run(std::vector<Case> const& cases, void (*prepare)(Value&) = nullptr)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.input);
        auto const* entry = find_type(c.type);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(outcome(entry->from_text(c.input)), c.from_text);
        auto parsed = parse(c.input);
        if (!parsed)
            continue;
        if (prepare)
            prepare(*parsed);
        std::string expected = c.from_value.empty() ? strip_position(c.from_text) : c.from_value;
        EXPECT_EQ(outcome(entry->from_value(*parsed)), expected);
    }
}

}
