/*
 * Checks fixed pairs in both directions, then texts that come close to valid Base64 and must be
 * refused.
 */
#include <base/base64.hpp>

#include <gtest/gtest.h>

namespace {

using base::base64::decode;
using base::base64::encode;

std::string text_of(std::vector<std::uint8_t> const& bytes)
{
    return { bytes.begin(), bytes.end() };
}

TEST(Base64, EncodesTheTestVectorsAndDecodesThemBack)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // Lengths 0 to 6 reach each padding case twice or more; the last row gives digits 62 and 63,
    // where alphabets differ.
    Case const cases[] {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "\xFB\xFF\xBF", "+/+/" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text) << c.bytes;
        auto back = decode(c.text);
        // Stops the test here, since the next line dereferences the result.
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(text_of(*back), c.bytes);
    }
    // A zero byte would end a literal read as a string_view, so this goes through the span
    // overload.
    std::vector<std::uint8_t> const raw { 0, 255, 16 };
    EXPECT_EQ(encode(std::span<std::uint8_t const>(raw)), "AP8Q");
}

TEST(Base64, RefusesWhatIsNotStrictStandardBase64)
{
    for (std::string_view refused : { "Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", " Zm9v",
             "Zm-v", "Zm_v", "Zm=v", "=m9v" })
        EXPECT_FALSE(decode(refused)) << refused;
}

}
