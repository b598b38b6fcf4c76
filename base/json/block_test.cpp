#include <base/json/block.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace json = base::json;

namespace {

json::Value parsed(std::string const& text)
{
    return json::parse(text).value();
}

// A small event fits the block's own room; a long one (a tool's output) spills into more blocks.
TEST(OneBlock, CopiesSmallAndLargeValuesWhole)
{
    std::string long_text(100000, 'x');
    for (auto const& text :
        { std::string(
              R"({"type":"message.part.updated","properties":{"part":{"id":"p","messageID":"m","sessionID":"s","type":"text"},"delta":"word "}})"),
            R"({"a":[1,-2,3.5,true,null,"a string longer than the short form"],"b":{"c":")" + long_text
                + R"("}})",
            std::string("[]"), std::string("\"text\"") }) {
        auto original = parsed(text);
        auto copy = json::in_one_block(original);
        EXPECT_EQ(copy, original) << text.substr(0, 40);
        EXPECT_EQ(json::write(copy), json::write(original));
    }
}

// Parts taken out of the copy outlive it, and a copy changed afterwards grows and shrinks on the
// heap: nothing it frees is one of the block's own bytes, nothing of the block is freed early.
TEST(OneBlock, PartsAndChangesOutliveTheCopy)
{
    std::optional<json::Value> part;
    {
        auto copy = json::in_one_block(
            parsed(R"({"info":{"id":"i","title":"a title long enough to allocate"},"n":1})"));
        part = copy.at("info");
        auto& o = copy.as_object();
        for (int i = 0; i < 200; ++i)
            o["k" + std::to_string(i)] = std::string(64, char('a' + i % 26));
        for (int i = 0; i < 200; i += 2)
            o.erase("k" + std::to_string(i));
        o["info"] = "replaced";
        EXPECT_EQ(o.size(), 102u);
        EXPECT_EQ(std::string_view(o.at("k1").as_string()), std::string(64, 'b'));
    }
    EXPECT_EQ(*part, parsed(R"({"id":"i","title":"a title long enough to allocate"})"));
    part->as_object()["more"] = "still fine";
    EXPECT_EQ(std::string_view(part->at("more").as_string()), "still fine");
}

}
