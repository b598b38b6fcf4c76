/*
 * Holds the values a styled element is described with: lengths kept as written, the enums and box
 * fields for layout, text properties and paint-only decoration. Text comes in two forms, a
 * TextStyle with its size already in px and a refinement of optionals that TextStyle::refine lays
 * over it. A refinement's lengths become px at that point, against the rem size and the text size,
 * while those in LayoutStyle stay unresolved.
 */
#pragma once

#include <ui/geometry.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ui {

// A length as written in a style: resolved against the rem size and the parent's size at layout.
struct Length {
    // Four bytes, as the value: a length has no padding, so the same style is the same bytes.
    enum class Kind : std::uint32_t { Auto, Px, Rem, Percent };
    Kind kind = Kind::Auto;
    // Percent stores 50 for half, not 0.5. Auto ignores the value when resolved, yet equality
    // still compares it, so leave it 0 there.
    float value = 0;

    bool is_auto() const { return kind == Kind::Auto; }
    // The length in px, or none when it is auto or a percentage of an unknown size.
    std::optional<float> resolve(float rem, std::optional<float> parent) const
    {
        switch (kind) {
        case Kind::Px:
            return value;
        case Kind::Rem:
            return value * rem;
        // 25 percent of a parent of 200 gives 50. An unknown parent gives none rather than 0, so
        // the caller picks the fallback.
        case Kind::Percent:
            if (parent)
                return value / 100 * *parent;
            return std::nullopt;
        case Kind::Auto:
            break;
        }
        return std::nullopt;
    }
    // Compares lengths as written: 16 px and 1 rem differ even where both resolve to 16.
    friend bool operator==(Length, Length) = default;
};

inline Length px(float v)
{
    return { Length::Kind::Px, v };
}
inline Length rems(float v)
{
    return { Length::Kind::Rem, v };
}
inline Length percent(float v)
{
    return { Length::Kind::Percent, v };
}
// Takes a fraction of the parent: 0.5 is stored as 50 percent.
inline Length relative(float fraction)
{
    return percent(fraction * 100);
}
inline Length auto_()
{
    return {};
}

enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class Align : std::uint8_t { Start, Center, End, Stretch, Baseline };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween, SpaceAround };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class Display : std::uint8_t { Flex, None };
enum class FontStyle : std::uint8_t { Normal, Italic };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class BorderStyle : std::uint8_t { Solid, Dashed };
enum class CursorStyle : std::uint8_t { Arrow, PointingHand, IBeam, ResizeColumn };

// What layout reads.
struct LayoutStyle {
    Display display = Display::Flex;
    Position position = Position::Relative;
    FlexDirection direction = FlexDirection::Row;
    FlexWrap wrap = FlexWrap::NoWrap;
    Align align_items = Align::Stretch;
    std::optional<Align> align_self;
    Align align_content = Align::Start;
    Justify justify = Justify::Start;
    float grow = 0;
    float shrink = 1;
    Length basis;
    // Gaps, padding and margin name 0 px because a default Length is auto, which resolves to none
    // and not to 0.
    Length gap_x = px(0);
    Length gap_y = px(0);
    Length width, height;
    Length min_width, min_height;
    Length max_width, max_height;
    Edges<Length> padding = Edges<Length>::all(px(0));
    Edges<Length> margin = Edges<Length>::all(px(0));
    // Plain numbers, unlike padding and margin: a border can't be given in rem or percent.
    Edges<float> border {};
    Edges<Length> inset;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
};

struct Underline {
    std::optional<Hsla> color;
    float thickness = 1;
    bool wavy = false;
    friend bool operator==(Underline const&, Underline const&) = default;
};

struct Strikethrough {
    std::optional<Hsla> color;
    float thickness = 1;
    friend bool operator==(Strikethrough const&, Strikethrough const&) = default;
};

// Inherited text properties; an unset field takes the parent's value.
struct TextStyleRefinement {
    std::optional<std::string> family;
    std::optional<Length> size;
    std::optional<int> weight;
    std::optional<FontStyle> style;
    std::optional<Hsla> color;
    // Unset means keep, so a refinement can replace a background, underline or strikethrough but
    // not remove one.
    std::optional<Hsla> background;
    std::optional<float> line_height_factor;
    // Fixed in px when refined: 150 percent at size 20 stays 30 if a later refinement sets size
    // 10, where a factor of 1.5 would give 15.
    std::optional<Length> line_height;
    std::optional<TextAlign> align;
    std::optional<WhiteSpace> white_space;
    std::optional<TextOverflow> overflow;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;

    // Must name every field: a refinement that sets only a forgotten one would count as empty. A
    // value equal to the default still counts as set.
    bool is_empty() const
    {
        return !family && !size && !weight && !style && !color && !background && !line_height_factor
            && !line_height && !align && !white_space && !overflow && !underline && !strikethrough;
    }
};

struct TextStyle {
    std::string family = "Inter";
    float size = 16;
    int weight = 400;
    FontStyle style = FontStyle::Normal;
    Hsla color = black();
    std::optional<Hsla> background;
    float line_height_factor = 1.3f;
    // Hides the factor while set; refine clears it when a new factor arrives.
    std::optional<float> line_height_px;
    TextAlign align = TextAlign::Left;
    WhiteSpace white_space = WhiteSpace::Normal;
    TextOverflow overflow = TextOverflow::Clip;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;

    // The defaults give 1.3 * 16 = 20.8 px.
    float line_height() const { return line_height_px ? *line_height_px : line_height_factor * size; }
    void refine(TextStyleRefinement const& r, float rem);
    friend bool operator==(TextStyle const&, TextStyle const&) = default;
};

// Has no equality, so a struct holding shadows, such as Decoration, can't default its own until
// this one gets it.
struct BoxShadow {
    Point offset;
    float blur = 0;
    float spread = 0;
    Hsla color;
};

// A horizontal linear gradient across the box, left to right (a colour fading to transparent).
struct Gradient {
    Hsla from;
    Hsla to;
    friend bool operator==(Gradient const&, Gradient const&) = default;
};

// The paint-only part of a style; hover refines it.
struct Decoration {
    std::optional<Hsla> background;
    std::optional<Gradient> gradient; // painted in place of the solid background
    std::optional<Hsla> border_color;
    // Style and radii have no unset state, unlike the optionals here: a default can't be told from
    // a value chosen on purpose.
    BorderStyle border_style = BorderStyle::Solid;
    Corners<float> radii {};
    std::vector<BoxShadow> shadows;
    std::optional<float> opacity;
    std::optional<CursorStyle> cursor;
};

} // namespace ui
