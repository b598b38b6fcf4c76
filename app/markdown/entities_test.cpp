/*
 * Checks how character references become text: bare names through a table of expected texts, then
 * whole references with their "&" and ";". Names match by case and in full, so `AMP` is found
 * while `Amp`, `ampx` and `am` give nothing.
 */
#include <app/markdown/entities.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The table's first and last names, long ones, a text of two characters, names one letter off.
TEST(CharacterReferences, NamedOnesAndTheirTexts)
{
    struct Case {
        char const* name;
        std::optional<std::string> text;
    };
    Case const cases[] = {
        { "AElig", "\u00c6" },
        { "zwnj", "\u200c" },
        { "amp", "&" },
        { "nbsp", "\u00a0" },
        { "ClockwiseContourIntegral", "\u2232" },
        { "CounterClockwiseContourIntegral", "\u2233" },
        { "ngE", "\u2267\u0338" },
        { "fjlig", "fj" },
        { "Amp", std::nullopt },
        { "AMP", "&" },
        { "ampx", std::nullopt },
        { "am", std::nullopt },
        { "", std::nullopt },
        { "zzzz", std::nullopt },
    };
    for (auto const& c : cases) {
        auto text = markdown::named_entity(c.name);
        // The view is copied into a string so that both sides are optionals of the same type, and
        // a missing name compares equal to `nullopt`.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text) << c.name;
    }
    EXPECT_EQ(markdown::decode_entity("&copy;"), "\u00a9");
    EXPECT_EQ(markdown::decode_entity("&bogus;"), "&bogus;");
}
