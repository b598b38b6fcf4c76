// The last paragraph of a streaming reply: its finished visual rows drawn as frozen pieces whose
// text never changes, and only the live tail measured each frame.

#include <app/markdown/renderer.hpp>

#include <app/widgets/select.hpp>
#include <ui/text/shaper.hpp>
#include <ui/window.hpp>

namespace markdown {

// Draws one piece for each range between cuts in `rows.breaks`, then the live tail, all sliced
// from the spans given now. The cache carries the cuts from call to call, and `rows.frozen` is the
// text up to the last of them.
ui::AnyElement Renderer::growing_paragraph(Spans const& spans, std::shared_ptr<Rows> const& cache)
{
    auto joined = text_runs(spans);
    auto& text = joined.text;
    auto const& runs = joined.runs;
    // A link needs its ranges in one piece; such a paragraph is drawn whole.
    if (!joined.links.empty() || !cache)
        return ui::div().flex_col().w_full().child(inline_(spans)).take();
    auto id = next_id("growing");
    auto column = ui::div().flex_col().w_full().relative();

    auto& rows = *cache;
    // Cuts hold only while the text grows at its end. Once the frozen part differs, all are
    // dropped and the whole paragraph is live again.
    if (!text.starts_with(rows.frozen)) {
        rows.breaks.clear();
        rows.frozen.clear();
    }
    // Taken out at once, so a proposed cut is tried a single time. It must lie past the frozen
    // text, which keeps the breaks increasing, and before the end, which leaves the tail some
    // text.
    if (auto pending = std::exchange(rows.pending, nullptr)) {
        std::size_t p = pending->size();
        if (p > rows.frozen.size() && p < text.size() && text.starts_with(*pending)) {
            rows.breaks.push_back(p);
            rows.frozen = *pending;
        }
    }
    std::size_t start = 0;
    for (auto b : rows.breaks) {
        // The id ends in the cut's offset, so a new cut does not rename the pieces before it.
        column.child(select_::Selectable::styled(id + "-" + std::to_string(b), m_scope,
            text.substr(start, b - start), markdown::slice_runs(runs, start, b), selection()));
        start = b;
    }
    auto tail_runs = markdown::slice_runs(runs, start, text.size());
    column.child(
        select_::Selectable::styled(id + "-live", m_scope, text.substr(start), tail_runs, selection()));

    ui::LayoutStyle over;
    over.position = ui::Position::Absolute;
    over.inset = { ui::px(0), ui::auto_(), ui::auto_(), ui::px(0) };
    over.width = ui::percent(100);
    over.height = ui::percent(100);
    // `text` and `tail_runs` are moved into the callback, so this has to come after the pieces and
    // the tail are built from them.
    auto measure = ui::canvas(
        [cache, text = std::move(text), start, tail_runs = std::move(tail_runs)](
            ui::Bounds b, ui::Window& w, ui::App&) {
            float font_size = w.text_style().size;
            float width = b.size.width;
            auto shaped = w.text_system().shape_text(
                std::string_view(text).substr(start), font_size, tail_runs, width);
            std::vector<LineWraps> lines;
            lines.reserve(shaped.size());
            for (auto const& l : shaped)
                lines.push_back(LineWraps { l.len(), l.wrap_boundaries() });
            if (!cache->laid_out(text, start, lines, width, font_size))
                w.refresh();
        },
        nullptr);
    measure.style(over);
    column.child(std::move(measure));
    return column.take();
}

}
