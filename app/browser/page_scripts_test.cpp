// The reading of the agent's tool arguments and of a page's answers.

#include <app/browser/page_scripts.hpp>

#include <gtest/gtest.h>

namespace {

using namespace browser_tools;

base::json::Value args(char const* json)
{
    return *base::json::parse(json);
}

TEST(PageScripts, AnswersDecodeToTextOrError)
{
    struct Case {
        char const* answer;
        bool ok;
        char const* text;
        base::ErrorKind kind = base::ErrorKind::other; // of a failure
    };
    using K = base::ErrorKind;
    Case const cases[] = {
        { R"("Error: no element ref_1 on the page")", false, "no element ref_1 on the page", K::refused },
        { "42", true, "42" },
        { "", false, "the page did not answer", K::not_found },
        { "   ", false, "the page did not answer", K::not_found },
        { "abc", true, "abc" },
        { "null", true, "null" },
        { R"({"b":1,"a":[true]})", true, R"({"b":1,"a":[true]})" },
        { R"("plain")", true, "plain" },
        { R"("Error:x")", true, "Error:x" },
    };
    for (auto const& c : cases) {
        auto got = decode(c.answer);
        EXPECT_EQ(got.has_value(), c.ok) << c.answer;
        EXPECT_EQ(got ? *got : got.error().text(), c.text) << c.answer;
        if (!got) {
            EXPECT_EQ(got.error().kind(), c.kind) << c.answer;
        }
    }
}

TEST(PageScripts, PointsFromTheirSeveralForms)
{
    struct Case {
        char const* json;
        std::optional<std::pair<double, double>> want;
    };
    Case const cases[] = {
        { R"({"x":" 12.5 ","y":40})", std::pair { 12.5, 40.0 } },
        { R"({"coordinate":[3,4]})", std::pair { 3.0, 4.0 } },
        { R"({"coordinate":[3],"position":{"x":1,"y":"2"}})", std::pair { 1.0, 2.0 } },
        { R"({"x":1})", std::nullopt },
        { R"({"x":"a","y":2})", std::nullopt },
        { R"({"point":[-1.5,2,9]})", std::pair { -1.5, 2.0 } },
        { "[]", std::nullopt },
    };
    for (auto const& c : cases) {
        auto p = point(args(c.json));
        ASSERT_EQ(p.has_value(), c.want.has_value()) << c.json;
        if (p) {
            EXPECT_EQ(p->x, c.want->first) << c.json;
            EXPECT_EQ(p->y, c.want->second) << c.json;
        }
    }
}

TEST(PageScripts, ScriptsAndLiterals)
{
    EXPECT_EQ(js("a\"b\\\n"), R"("a\"b\\\n")");
    EXPECT_EQ(arg_str(args(R"({"k":""})"), "k"), std::nullopt);
    EXPECT_EQ(arg_str(args(R"({"k":"v"})"), "k"), "v");
    EXPECT_EQ(number(12.0), "12");
    EXPECT_EQ(number(0.1), "0.1");
    for (auto tool : { "find", "type", "scroll", "read_page", "get_page_text", "press_key" })
        EXPECT_TRUE(page_script(tool, args("{}"))) << tool;
    EXPECT_FALSE(page_script("click", args("{}")));
    // The agent's code goes in whole, "$1" and all.
    EXPECT_NE(javascript_script("'$1'", false).find("return ('$1'\n);"), std::string::npos);
}

}
