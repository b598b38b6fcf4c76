#pragma once

#include <ui/element.hpp>
#include <ui/text/shaper.hpp>

#include <memory>
#include <optional>
#include <string>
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
    struct Measured;
    std::string m_text;
    std::optional<std::vector<TextRun>> m_runs;
    std::shared_ptr<TextLayout> m_handle;
    std::shared_ptr<Measured> m_measured;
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
