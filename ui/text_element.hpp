#pragma once

#include <ui/element.hpp>
#include <ui/text/shaper.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The layout of a painted text, kept past the frame for selection and hit-testing.
struct TextLayout {
    Bounds bounds;
    float line_height = 0;
    std::vector<WrappedLine> lines;
    // Offsets are into the whole text; "\n" separates lines.
    std::size_t closest_index_for_position(Point window_point) const;
    std::optional<Point> position_for_index(std::size_t index) const;
    // The exact index under a window point; none outside the glyphs.
    std::optional<std::size_t> index_for_position(Point window_point) const;
};

// Plain or styled text: wraps at the width it gets unless no-wrap; truncates with "…" when asked.
class TextElement final : public Element {
public:
    explicit TextElement(std::string text, std::optional<std::vector<TextRun>> runs = std::nullopt)
        : m_text(std::move(text))
        , m_runs(std::move(runs))
    {
    }
    // Shared with the app, filled at paint.
    TextElement&& layout_handle(std::shared_ptr<TextLayout> h)
    {
        return m_handle = std::move(h), std::move(*this);
    }

    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds bounds, Window& window, App& cx) override;
    void paint(Bounds bounds, Window& window, App& cx) override;

private:
    // What the layout pass measures the text with; the text and its runs are hashed once here and every
    // size and width the layout asks for is one cache lookup.
    struct Measured {
        TextSystem* text_system = nullptr;
        std::string_view text; // the element's own, which outlives the frame's layout
        // A plain text's one run is kept in place, without a list of its own.
        TextRun plain;
        std::optional<std::vector<TextRun>> styled;
        // What the measure reads of the text style; the runs carry the rest.
        struct Style {
            float size = 0, line_height = 0;
            TextAlign align = TextAlign::Left;
            WhiteSpace white_space = WhiteSpace::Normal;
            TextOverflow overflow = TextOverflow::Clip;
        } style;
        std::uint64_t key = 0;
        // The last layout this frame asked for: a box measured, its baseline read and painted at one
        // width asks for it each time, and each time would be a lookup in the text system's caches.
        struct Last {
            std::uint64_t frame = 0;
            std::optional<float> wrap;
            std::shared_ptr<LaidOutText const> laid;
        };
        mutable Last last;

        std::span<TextRun const> runs() const;
        std::shared_ptr<LaidOutText const> lay_out(std::optional<float> wrap) const;
        float height(LaidOutText const& t) const;
        float min_content_width() const;
        Size measure(std::optional<float> kw, AvailableSpace aw) const;
    };
    std::string m_text;
    std::optional<std::vector<TextRun>> m_runs;
    std::shared_ptr<TextLayout> m_handle;
    std::optional<Measured> m_measured;
    // The lines painted: the laid-out text's own, held rather than copied, or those cut to fit.
    std::shared_ptr<LaidOutText const> m_laid;
    std::vector<WrappedLine> m_cut;
    float m_line_height = 0;
    std::vector<WrappedLine> const& lines() const { return m_laid ? m_laid->lines : m_cut; }
};

inline TextElement text(std::string s)
{
    return TextElement(std::move(s));
}
inline TextElement styled_text(std::string s, std::vector<TextRun> runs)
{
    return TextElement(std::move(s), std::move(runs));
}

} // namespace ui
