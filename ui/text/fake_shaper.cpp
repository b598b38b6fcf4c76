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
            std::size_t last_break = 0; // offset after the last space of the row, 0 when none
            auto finish = [&](std::size_t at) {
                TextRow next;
                next.start = at;
                // Clusters from `at` move to the next row.
                for (auto const& c : row.clusters)
                    if (c.index >= at)
                        next.clusters.push_back({ c.index, c.x, c.width });
                std::erase_if(row.clusters, [&](GlyphCluster const& c) { return c.index >= at; });
                row.end = at;
                row.width = row.clusters.empty() ? 0 : row.clusters.back().x + row.clusters.back().width;
                float shift = next.clusters.empty() ? 0 : next.clusters.front().x;
                for (auto& c : next.clusters)
                    c.x -= shift;
                rows->rows.push_back(std::move(row));
                row = std::move(next);
                last_break = 0;
            };
            for (std::size_t i = 0; i < text.size(); i = utf8_next(text, i)) {
                bool space = text[i] == ' ';
                float x = row.clusters.empty() ? 0 : row.clusters.back().x + row.clusters.back().width;
                if (wrap_width && !space && x + adv > *wrap_width && !row.clusters.empty()) {
                    finish(last_break > row.start ? last_break : i);
                    x = row.clusters.empty() ? 0 : row.clusters.back().x + row.clusters.back().width;
                }
                row.clusters.push_back({ i, x, adv });
                if (space)
                    last_break = utf8_next(text, i);
            }
            row.end = text.size();
            row.width = row.clusters.empty() ? 0 : row.clusters.back().x + row.clusters.back().width;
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
