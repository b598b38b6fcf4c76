// Two foldable blocks of the transcript drawn as markdown: a reasoning part as a thinking block
// (open by default in the thinking and verbose views), and a finished subagent's report under its
// run of steps (open until closed).

#include <app/conversation/handlers.hpp>
#include <app/conversation/steps.hpp>
#include <app/conversation/transcript.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>
#include <app/markdown/blocks.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/choices.hpp>
#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/model/window_state.hpp>

namespace conversation {

// Builds foldable markdown blocks, each a clickable header row with a body that is parsed and
// rendered only while the block is open. The fold state lives in the Transcript under a key made
// for the block, and a default applies until the reader first clicks. A click stores the opposite
// of the state the block was drawn with and refreshes the window, so the next build reads the new
// value. The click handlers hold this, so the Transcript must outlive them.
ui::AnyElement Transcript::thinking(
    views::Frame& f, model::Message const& message, std::size_t part, bool live)
{
    auto const& t = f.t;
    // An index past the end, or a part that is not reasoning, gives an empty element, so the
    // caller gets something to place in either case.
    if (part >= message.parts.size())
        return ui::div().take();
    auto const* reasoning = message.parts[part].as<model::ReasoningPart>();
    if (!reasoning)
        return ui::div().take();
    // The key joins the message id and the part index, and serves both the fold map and the
    // element ids.
    auto key = steps::step_key(message.id, part);
    auto stored = m_expanded_thinking.find(key);
    // A stored choice wins over the setting. Nothing is stored until a click, so untouched blocks
    // follow the setting when it changes.
    bool open = stored != m_expanded_thinking.end()
        ? stored->second
        : f.services.choices().settings().user.transcript_view != settings::TranscriptView::normal;
    auto row = steps::row(f.state.ids + "thinking-" + key, t)
                   .child(ui::div().flex_none().mr(ui::px(4)).child(
                       icons::icon(icons::Icon::Lightbulb, t.text_faint, 15)))
                   .child(message.parts[part].thinking_label(live))
                   .child(steps::chevron(open, t))
                   .on_click(views::on_click(f.link, [this, key, open](Services&, ui::Window& w, RootCx&) {
                       m_expanded_thinking.insert_or_assign(key, !open);
                       w.refresh();
                   }));
    auto column = ui::div().flex_col().items_start().child(row.take());
    if (open) {
        auto text = std::string(model::trim(reasoning->text));
        // Blank reasoning shows an ellipsis, so an open block is not left without a body.
        if (text.empty())
            text = "\u2026";
        auto blocks = markdown::parse(text);
        markdown::Renderer renderer(f.state.ids + "thinking-body-" + key, t, text_handlers(f.link, text));
        renderer.copied_code(f.services.window_state().clipboard().text)
            .selection_scope("transcript")
            .text_color(t.text_muted)
            .accent(false);
        column.child(ui::div()
                         .flex_col()
                         .w_full()
                         .mt(ui::px(4))
                         .ml(ui::px(7))
                         .pl(ui::px(16))
                         .border_l(2)
                         .border_color(t.border)
                         .text_size(f.sz(14))
                         .child(renderer.blocks(blocks)));
    }
    return column.take();
}

std::optional<ui::AnyElement> Transcript::subagent_report(
    views::Frame& f, std::string const& key, steps::Call const& c)
{
    auto const& t = f.t;
    // Any status other than "completed" gives no block, so a running or failed subagent shows no
    // report here.
    if (c.kind() != steps::Kind::Task || c.status != "completed")
        return std::nullopt;
    auto output = c.output;
    // Drops everything from the first metadata tag on: "Done.\n<task_metadata>..." leaves "Done."
    // after the trim. Without a tag, find returns npos and the whole output is kept. Output that
    // holds only metadata ends up empty and gives no block.
    output = output.substr(0, output.find("<task_metadata>"));
    auto report = std::string(model::trim(output));
    if (report.empty())
        return std::nullopt;
    // The prefix keeps the report's fold state apart from the one stored under the plain key.
    auto report_key = "report:" + key;
    bool open = step_open(report_key).value_or(true);
    auto d = model::string_of(model::member(*c.input, "description"));
    // Trimming is only for the test; a description that is not blank is shown as it was given.
    std::string description(d && !model::trim(*d).empty() ? *d : c.title);
    auto header
        = steps::row(f.state.ids + "report-" + key, t)
              .child(ui::div().flex_none().child("Report from subagent"))
              .child(ui::div().min_w(ui::px(0)).truncate().text_color(t.text).child(std::move(description)))
              .child(steps::chevron(open, t))
              .on_click(views::on_click(f.link, [this, report_key, open](Services&, ui::Window& w, RootCx&) {
                  set_step_open(report_key, !open);
                  w.refresh();
              }));
    auto column = ui::div().flex_col().child(header.take());
    if (open) {
        auto blocks = markdown::parse(report);
        markdown::Renderer renderer(f.state.ids + "report-" + key, t, text_handlers(f.link, report));
        renderer.copied_code(f.services.window_state().clipboard().text)
            .selection_scope("transcript")
            .text_color(t.text);
        column.child(ui::div().flex_col().mt(ui::px(6)).child(renderer.blocks(blocks)));
    }
    return column.take();
}

}
