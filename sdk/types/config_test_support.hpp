#pragma once

// The configuration tests' cases, run over the shared case table's helpers. A
// configuration case may leave out what is obvious: an empty result means the input
// comes back as it is, and an error is compared without its position unless the case
// names one.

#include <sdk/types/case_table.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace velquin::types::config_testing {

struct Case {
    std::string_view type;
    std::string input;
    std::string expected = {};
    std::string from_value = {};
};

inline void run(std::vector<Case> const& cases)
{
    using velquin::types::testing::outcome;
    using velquin::types::testing::strip_position;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.input);
        auto const* entry = base::json::find_type(c.type);
        ASSERT_NE(entry, nullptr);
        std::string expected = c.expected.empty() ? c.input : c.expected;
        std::string from_text = outcome(entry->from_text(c.input));
        if (expected.find(" at line ") == std::string::npos)
            from_text = strip_position(from_text);
        EXPECT_EQ(from_text, expected);
        auto parsed = base::json::parse(c.input);
        if (!parsed)
            continue;
        EXPECT_EQ(outcome(entry->from_value(*parsed)), c.from_value.empty() ? strip_position(expected) : c.from_value);
    }
}

}
