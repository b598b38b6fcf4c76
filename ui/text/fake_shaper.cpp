/*
 * Shapes text without a font: each character is half the font size wide, and the rows hold
 * positions but draw nothing. One pass over the UTF-8 text places each cluster after the last and
 * closes the row when the next would overflow. The runs are not read, so they don't change the
 * result.
 */
#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

namespace ui {

namespace {

    class FakeRows final : public ShapedRows {
    public:
        void draw_rows(void*, Point, float, std::size_t, std::size_t) const override { }
    };

    class FakeTextSystem final : public TextSystem {
    protected:
        std::shared_ptr<ShapedRows> shape(std::string_view text, float font_size, std::span<TextRun const>,
            std::optional<float> wrap_width) override
        {
            float adv = font_size * 0.5f;
            auto rows = std::make_shared<FakeRows>();
            TextRow row;
            std::vector<GlyphCluster> clusters;
            std::size_t last_break = 0; // offset after the last space of the row, 0 when none
            auto right = [&] { return clusters.empty() ? 0 : clusters.back().x + clusters.back().width; };
            auto finish = [&](std::size_t at) {
                TextRow next;
                next.start = at;
                // Clusters from `at` move to the next row.
                std::vector<GlyphCluster> moved;
                for (auto const& c : clusters)
                    if (c.index >= at)
                        moved.push_back(c);
                std::erase_if(clusters, [&](GlyphCluster const& c) { return c.index >= at; });
                row.end = at;
                // Measured before the clusters are moved out, and includes a trailing space.
                row.width = right();
                float shift = moved.empty() ? 0 : moved.front().x;
                for (auto& c : moved)
                    c.x -= shift;
                row.clusters.own() = std::move(clusters);
                rows->rows.push_back(std::move(row));
                row = std::move(next);
                clusters = std::move(moved);
                // The moved clusters follow the last space, so the new row has none yet.
                last_break = 0;
            };
            for (std::size_t i = 0; i < text.size(); i = utf8_next(text, i)) {
                bool space = text[i] == ' ';
                // At size 16 and width 40, "ab cdef" overflows at e (40 + 8): "ab " stays and "cd"
                // moves to x 0. Spaces don't wrap and may hang past the width; a row keeps at
                // least one cluster, however narrow the width.
                if (wrap_width && !space && right() + adv > *wrap_width && !clusters.empty())
                    finish(last_break > row.start ? last_break : i);
                clusters.push_back({ i, right(), adv });
                // A row may end after a space, or anywhere inside a word too wide for it.
                bool after_space = i > 0 && text[i - 1] == ' ';
                rows->breaks.push_back(std::uint8_t((after_space ? ShapedRows::word_break : 0)
                    | ShapedRows::char_break | (space ? ShapedRows::white : 0)));
                if (space)
                    last_break = utf8_next(text, i);
            }
            // Runs for empty text too, which gives one empty row.
            row.end = text.size();
            row.width = right();
            row.clusters.own() = std::move(clusters);
            rows->rows.push_back(std::move(row));
            for (auto& r : rows->rows) {
                r.ascent = font_size * 0.8f;
                r.height = font_size;
            }
            return rows;
        }
    };

} // namespace

std::unique_ptr<TextSystem> make_fake_text_system()
{
    return std::make_unique<FakeTextSystem>();
}

} // namespace ui
