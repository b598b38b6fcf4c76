/*
 * Checks how Group is read from JSON and how the other view records are written. Group rows go
 * through run_cases with an expected output or error; the writers are checked by comparing the
 * text of the values they produce.
 */
#include <api/json.hpp>

#include <api/view_state.hpp>
#include <tests/support/app_record_cases.hpp>

#include <limits>

namespace {

using qvx_api::testing::run_cases;

// Both keys are defaulted, so {} and [] give the same empty group, but an explicit null is an
// error.
TEST(GroupRecord, ReadsNamedSessionGroups)
{
    // In the row with two names, reading the text fails at column 18, the end of the second key.
    // The value path expects the later name, "b", to win.
    run_cases({
        { "settings::Group", R"({"name":"Work","sessionIds":["s1","s2"]})",
            R"({"name":"Work","sessionIds":["s1","s2"]})" },
        { "settings::Group", R"({})", R"({"name":"","sessionIds":[]})" },
        { "settings::Group", R"([])", R"({"name":"","sessionIds":[]})" },
        { "settings::Group", R"({"name":"A","extra":1})", R"({"name":"A","sessionIds":[]})" },
        { "settings::Group", R"({"name":null})",
            "error: invalid type: null, expected a string at line 1 column 12" },
        { "settings::Group", R"({"sessionIds":["s1",2]})",
            "error: invalid type: integer `2`, expected a string at line 1 column 21" },
        { "settings::Group", R"({"sessionIds":"s1"})",
            "error: invalid type: string \"s1\", expected a sequence at line 1 column 18" },
        { "settings::Group", R"({"name":"a","name":"b"})",
            "error: duplicate field `name` at line 1 column 18", R"({"name":"b","sessionIds":[]})" },
        { "settings::Group", R"(["A",[],3])", "error: trailing characters at line 1 column 9",
            "error: invalid length 3, expected fewer elements in array" },
        { "settings::Group", R"(5)",
            "error: invalid type: integer `5`, expected struct Group at line 1 column 1" },
        { "settings::Group[]", R"([{"name":"a"},{"name":5}])",
            "error: invalid type: integer `5`, expected a string at line 1 column 23" },
    });
}

// Covers absent widths, floats that are not finite, and the enum spellings.
TEST(ViewStateWriters, WriteTheSnapshotForms)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    settings::Layout rail_only;
    rail_only.rail = 320.0f;
    settings::Layout panes;
    panes.sidebar = 0.5f;
    // "b" is inserted before "a", yet the expected text has "a" first, because the map orders its
    // names.
    panes.panes["b"] = 1.0f;
    panes.panes["a"] = inf;
    struct Case {
        base::json::Value written;
        std::string text;
    };
    // Values such as 0.5, 1.5 and 320 are exact in binary, so widening them to double adds no
    // digits to the text; 0.1f would come out longer. Whole floats keep their ".0".
    Case const cases[] = {
        { base::json::to_value(settings::Layout {}), "{}" },
        { base::json::to_value(rail_only), R"({"rail":320.0})" },
        { base::json::to_value(panes), R"({"sidebar":0.5,"panes":{"a":null,"b":1.0}})" },
        { base::json::to_value(settings::ThemeMode::system), R"("system")" },
        { base::json::to_value(settings::ThemeMode::dark), R"("dark")" },
        { base::json::to_value(settings::TranscriptView::thinking), R"("thinking")" },
        { base::json::to_value(settings::AgentBrowser::chrome), R"("chrome")" },
        { base::json::to_value(a11y::ElementInfo { "send", "button", "Send", { 1.5f, 2.0f, nan, inf } }),
            R"({"id":"send","role":"button","text":"Send","bounds":[1.5,2.0,null,null]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::json::write(c.written), c.text);
    }
    // Not finite is null in the value itself, not only in its text.
    EXPECT_TRUE(base::json::to_value(panes).at("panes").at("a").is_null());
}

}
