#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

    template<typename T> struct GDeleter {
        void operator()(T* p) const { g_object_unref(p); }
    };

    guint16 channel(float v)
    {
        return guint16(std::clamp(v, 0.f, 1.f) * 65535.f + 0.5f);
    }

    void add_color(PangoAttrList* list, Hsla c, guint start, guint end, bool background)
    {
        auto rgba = to_rgba(c);
        PangoAttribute* a = background
            ? pango_attr_background_new(channel(rgba.r), channel(rgba.g), channel(rgba.b))
            : pango_attr_foreground_new(channel(rgba.r), channel(rgba.g), channel(rgba.b));
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(list, a);
        PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel(rgba.a))
                                           : pango_attr_foreground_alpha_new(channel(rgba.a));
        alpha->start_index = start;
        alpha->end_index = end;
        pango_attr_list_insert(list, alpha);
    }

    void insert(PangoAttrList* list, PangoAttribute* a, guint start, guint end)
    {
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(list, a);
    }

    class PangoRows final : public ShapedRows {
    public:
        std::unique_ptr<PangoLayout, GDeleter<PangoLayout>> layout;

        void draw(void* cr_ptr, Point origin, float line_height) const override
        {
            auto* cr = static_cast<cairo_t*>(cr_ptr);
            int n = pango_layout_get_line_count(layout.get());
            for (int i = 0; i < n && i < int(rows.size()); ++i) {
                PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
                PangoRectangle logical;
                pango_layout_line_get_extents(line, nullptr, &logical);
                double ascent = -logical.y / double(PANGO_SCALE);
                double height = logical.height / double(PANGO_SCALE);
                // Half-leading: the glyphs sit centred in the line box.
                double baseline = origin.y + i * line_height + (line_height - height) / 2 + ascent;
                cairo_move_to(cr, origin.x + rows[i].x_offset, baseline);
                pango_cairo_show_layout_line(cr, line);
            }
        }
    };

    class PangoTextSystem final : public TextSystem {
    public:
        PangoTextSystem()
        {
            PangoFontMap* map = pango_cairo_font_map_get_default();
            m_context.reset(pango_font_map_create_context(map));
            // Unhinted metrics: positions do not depend on the device scale.
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(m_context.get(), options);
            cairo_font_options_destroy(options);
        }

    protected:
        std::shared_ptr<ShapedRows> shape(std::string_view text, float font_size,
            std::span<TextRun const> runs, std::optional<float> wrap_width) override
        {
            auto rows = std::make_shared<PangoRows>();
            rows->layout.reset(pango_layout_new(m_context.get()));
            PangoLayout* layout = rows->layout.get();
            pango_layout_set_text(layout, text.data(), int(text.size()));
            PangoAttrList* attrs = pango_attr_list_new();
            guint pos = 0;
            for (auto const& r : runs) {
                guint end = guint(pos + r.len);
                PangoFontDescription* desc = pango_font_description_new();
                pango_font_description_set_family(desc, r.family.c_str());
                pango_font_description_set_absolute_size(desc, double(font_size) * PANGO_SCALE);
                pango_font_description_set_weight(desc, PangoWeight(r.weight));
                pango_font_description_set_style(
                    desc, r.style == FontStyle::Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
                insert(attrs, pango_attr_font_desc_new(desc), pos, end);
                pango_font_description_free(desc);
                add_color(attrs, r.color, pos, end, false);
                if (r.background)
                    add_color(attrs, *r.background, pos, end, true);
                if (r.underline) {
                    insert(attrs,
                        pango_attr_underline_new(
                            r.underline->wavy ? PANGO_UNDERLINE_ERROR : PANGO_UNDERLINE_SINGLE),
                        pos, end);
                    auto c = to_rgba(r.underline->color.value_or(r.color));
                    insert(attrs, pango_attr_underline_color_new(channel(c.r), channel(c.g), channel(c.b)),
                        pos, end);
                }
                if (r.strikethrough) {
                    insert(attrs, pango_attr_strikethrough_new(true), pos, end);
                    auto c = to_rgba(r.strikethrough->color.value_or(r.color));
                    insert(attrs,
                        pango_attr_strikethrough_color_new(channel(c.r), channel(c.g), channel(c.b)), pos,
                        end);
                }
                pos = end;
            }
            // A word broken at the width gets no hyphen: the break offsets are character boundaries of the
            // text.
            insert(attrs, pango_attr_insert_hyphens_new(false), 0, guint(text.size()));
            pango_layout_set_attributes(layout, attrs);
            pango_attr_list_unref(attrs);
            if (wrap_width) {
                pango_layout_set_width(layout, int(std::ceil(std::max(0.f, *wrap_width) * PANGO_SCALE)));
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            } else
                pango_layout_set_width(layout, -1);

            int n = pango_layout_get_line_count(layout);
            for (int i = 0; i < n; ++i) {
                PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
                TextRow row;
                row.start = std::size_t(line->start_index);
                row.end = i + 1 < n ? std::size_t(pango_layout_get_line_readonly(layout, i + 1)->start_index)
                                    : text.size();
                // Each character boundary: x from Pango's cursor positions, so ligatures split evenly.
                for (std::size_t b = row.start; b < row.end; b = utf8_next(text, b)) {
                    int x_pango = 0;
                    pango_layout_line_index_to_x(line, int(b), false, &x_pango);
                    row.clusters.push_back({ b, float(x_pango) / PANGO_SCALE, 0 });
                }
                PangoRectangle logical;
                pango_layout_line_get_extents(line, nullptr, &logical);
                float line_end = float(logical.x + logical.width) / PANGO_SCALE;
                std::sort(row.clusters.begin(), row.clusters.end(),
                    [](GlyphCluster const& a, GlyphCluster const& b) { return a.index < b.index; });
                for (std::size_t k = 0; k < row.clusters.size(); ++k) {
                    float next = k + 1 < row.clusters.size() ? row.clusters[k + 1].x : line_end;
                    row.clusters[k].width = std::max(0.f, next - row.clusters[k].x);
                }
                float first = float(logical.x) / PANGO_SCALE;
                for (auto& c : row.clusters)
                    c.x -= first;
                row.width = float(logical.width) / PANGO_SCALE;
                row.ascent = float(-logical.y) / PANGO_SCALE;
                row.height = float(logical.height) / PANGO_SCALE;
                rows->rows.push_back(std::move(row));
            }
            if (rows->rows.empty())
                rows->rows.push_back({ 0, text.size(), 0, 0, {} });
            return rows;
        }

    private:
        std::unique_ptr<PangoContext, GDeleter<PangoContext>> m_context;
    };

} // namespace

std::unique_ptr<TextSystem> make_pango_text_system()
{
    return std::make_unique<PangoTextSystem>();
}

} // namespace ui
