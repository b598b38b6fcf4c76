// One message of the transcript: a user's prompt as a bubble on the right with its files and its
// actions (copy, fork, rewind) or "Send now" while it waits in the queue; a reply as a column of
// blocks followed, once it is finished, by its footer (copy, retry, time).

#include <app/conversation/handlers.hpp>
#include <app/conversation/message.hpp>
#include <app/conversation/steps.hpp>
#include <app/conversation/transcript.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>

#include <app/markdown/incremental.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/active_session.hpp>
#include <app/model/clock.hpp>
#include <app/model/grouping.hpp>
#include <app/model/viewmodel.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/style.hpp>

#include <algorithm>
#include <memory>

namespace transcript {

std::vector<ui::AnyElement> user_text_rows(
    std::string_view message_id, std::span<model::Part const> parts, ui::Hsla selection)
{
    std::vector<ui::AnyElement> rows;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].as<model::FilePart>())
            continue;
        auto id = "user-" + std::string(message_id) + "-" + std::to_string(i);
        rows.emplace_back(select_::Selectable::styled(
            std::move(id), "transcript", parts[i].display(), std::nullopt, selection));
    }
    return rows;
}

std::string joined_texts(model::Message const& m, std::string_view separator)
{
    std::string out;
    bool first = true;
    for (auto const& p : m.parts) {
        auto const* t = p.as<model::TextPart>();
        if (!t)
            continue;
        if (!first)
            out += separator;
        out += t->text;
        first = false;
    }
    return out;
}

std::string copy_text_of(model::Message const& m)
{
    return joined_texts(m, "\n\n");
}

}

namespace {

using conversation::Around;
using conversation::Transcript;
using views::Frame;

bool has_text_part(model::Message const& m)
{
    return std::any_of(m.parts.begin(), m.parts.end(),
        [](model::Part const& p) { return p.as<model::TextPart>() != nullptr; });
}

// The selection tint of every transcript text, as the markdown renderer paints it, so that one
// selection across a prompt and a reply looks the same.
ui::Hsla selection_tint(theme::Theme const& t)
{
    return t.selection.opacity(0.35f);
}

// Hidden until the pointer is over the message's hover group.
ui::Div shown_on_hover(ui::Div d, std::string const& group)
{
    ui::Decoration shown;
    shown.opacity = 1;
    return std::move(d.opacity(0).group_hover(group, std::move(shown)));
}

// The prompt's files, then its text in a bubble.
ui::Div prompt_body(Frame& f, model::Message const& m, Around const& around)
{
    auto body = ui::div().flex_col().w_full().items_end().gap(ui::px(8));
    if (auto files = around.files(f, m))
        body.child(std::move(*files));
    auto rows = transcript::user_text_rows(m.id, m.parts, selection_tint(f.t));
    if (rows.empty())
        return body;
    auto bubble = ui::div()
                      .id("prompt-" + m.id)
                      .flex_col()
                      .gap(ui::px(6))
                      .px_(ui::px(16))
                      .py(ui::px(10))
                      .max_w(ui::percent(85))
                      .rounded(12)
                      .bg(f.t.warm_border)
                      .line_height(ui::px(21))
                      .children(std::move(rows));
    // Inside a row, so that the bubble's height follows the width its text wraps at.
    body.child(ui::div().flex_row().w_full().justify_end().child(bubble.take()));
    return body;
}

// A queued prompt; the last one in the queue offers "Send now".
ui::AnyElement queued_prompt(Frame& f, model::Message const& m, ui::Div body, bool last_queued)
{
    auto column = ui::div().flex_col().w_full().items_end().child(body.take());
    if (!last_queued)
        return column.take();
    auto id = "send-now-" + m.id;
    auto send_now = ui::div()
                        .id(id)
                        .mt(ui::px(6))
                        .px_(ui::px(2))
                        .text_size(f.sz(13))
                        .text_color(f.t.text_muted)
                        .hover_text(f.t.text)
                        .cursor(ui::CursorStyle::PointingHand)
                        .child("Send now");
    column.child(views::control(
        std::move(send_now), f, id, "button", "Send now", 600, views::command(model::Command::SendNow {})));
    return column.take();
}

// A prompt's action button: its command's refusal shows as the toast.
ui::AnyElement message_action(Frame& f, std::string id, ui::AnyElement face, model::Command command)
{
    return markdown::icon_button(26, std::move(id), f.t)
        .text_size(ui::px(14))
        .child(std::move(face))
        .on_click(views::on_click(f.link, views::command(std::move(command), Feedback::toast())))
        .take();
}

// Copy, fork and rewind, shown while the pointer is over the prompt.
ui::AnyElement prompt_actions(Frame& f, model::Message const& m, std::string const& group)
{
    auto const& model = f.services.window_state();
    auto actions = shown_on_hover(ui::div().flex_row().mt(ui::px(5)), group);
    bool copied = !model.clipboard().text.empty() && model.clipboard().text == transcript::copy_text_of(m);
    actions.child(controls::copy_button("copy-message-" + m.id, copied, f.t,
        [link = f.link, text = transcript::copy_text_of(m)](ui::Window& w, ui::App& app) {
            (void)link.update(app, [&](Services& s, RootCx& cx) {
                s.copy_text(text, cx);
                s.publish(w, cx);
            });
        }));
    // Fork is drawn: no font here has a glyph for it.
    actions.child(message_action(f, "fork-message-" + m.id,
        ui::AnyElement(icons::icon(icons::Icon::GitFork, f.t.text_muted, 14)),
        model::Command::ForkSession { m.id }));
    actions.child(message_action(
        f, "rewind-message-" + m.id, ui::AnyElement(ui::text("\u21b6")), model::Command::Rewind { m.id }));
    return actions.take();
}

ui::AnyElement prompt(Frame& f, std::size_t index, Around const& around)
{
    auto const& m = f.services.active_session().transcript()[index];
    auto group = "message-" + m.id;
    auto body = prompt_body(f, m, around);
    auto queued = f.services.model().queued_messages();
    auto at
        = std::find_if(queued.begin(), queued.end(), [&](model::Message const* q) { return q->id == m.id; });
    if (at != queued.end())
        return queued_prompt(f, m, std::move(body), at + 1 == queued.end());
    auto actions = prompt_actions(f, m, group);
    return ui::div()
        .group(group)
        .flex_col()
        .w_full()
        .items_end()
        .child(body.take())
        .child(std::move(actions))
        .take();
}

// The growing paragraph's row cache of one text part, while it has one to give.
std::shared_ptr<markdown::Rows> rows_for(views::State& st, std::string const& key, bool live)
{
    auto at = st.growing.find(key);
    if (live) {
        if (at == st.growing.end())
            at = st.growing.emplace(key, std::make_shared<markdown::Rows>()).first;
        return at->second;
    }
    if (at == st.growing.end())
        return nullptr;
    if (!at->second->breaks.empty())
        return at->second;
    st.growing.erase(at);
    return nullptr;
}

ui::AnyElement footer(Frame& f, model::Message const& m, bool retry)
{
    auto const& model = f.services.window_state();
    auto text = transcript::copy_text_of(m);
    bool copied = !model.clipboard().text.empty() && model.clipboard().text == text;
    auto row
        = ui::div().flex_row().mt(ui::px(6)).items_center().gap(ui::px(2)).text_size(f.sz(11)).text_color(
            f.t.text_faint);
    row.child(markdown::icon_button(24, "copy-message-" + m.id, f.t)
                  .child(icons::icon(copied ? icons::Icon::Check : icons::Icon::Copy, f.t.text_faint, 13))
                  .on_click([link = f.link, text](ui::ClickEvent const&, ui::Window& w, ui::App& app) {
                      (void)link.update(app, [&](Services& s, RootCx& cx) {
                          s.copy_text(text, cx);
                          s.publish(w, cx);
                      });
                  }));
    if (retry)
        row.child(markdown::icon_button(24, "retry-message-" + m.id, f.t)
                      .child(icons::icon(icons::Icon::RotateCcw, f.t.text_faint, 13))
                      .on_click(views::on_click(f.link,
                          views::command(model::Command::Retry {}, Feedback::toast("Could not retry: ")))));
    if (m.created > 0)
        row.child(ui::div().ml(ui::px(3)).child(model::format_relative(m.created, model::now_ms())));
    if (retry)
        return row.take();
    return shown_on_hover(std::move(row), "message-" + m.id).take();
}

// A row of the changed-files card: a pointer-cursor row that lights up under the pointer.
ui::Div change_row(std::string id, theme::Theme const& t)
{
    return std::move(ui::div()
                         .id(std::move(id))
                         .flex_row()
                         .items_center()
                         .gap(ui::px(10))
                         .min_h(ui::px(30))
                         .px_(ui::px(14))
                         .cursor(ui::CursorStyle::PointingHand)
                         .hover_bg(t.hover));
}

// One row per changed file that opens it, then "View changes" with the turn's totals.
ui::AnyElement changed_files(
    Frame& f, std::size_t index, std::vector<steps::FileChange> const& files, std::string_view verb)
{
    auto const& t = f.t;
    auto i = std::to_string(index);
    auto list = ui::div().flex_col().py(ui::px(4));
    std::uint64_t added = 0, removed = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        auto const& file = files[k];
        added += file.added;
        removed += file.removed;
        auto id = "file-change-" + i + "-" + std::to_string(k);
        auto row = change_row(id, t)
                       .child(style::mono_row(t, 12).flex_none().text_color(t.text_muted).child("<>"))
                       .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(file.path));
        if (auto delta = steps::delta_label(file.added, file.removed, t))
            row.child(std::move(*delta));
        row.on_click(views::on_click(f.link, views::command(model::Command::OpenFile { file.path, 1 })));
        list.child(views::labelled(std::move(row), f, id, "button", std::string(verb) + " " + file.path));
    }
    auto id = "view-changes-" + i;
    auto all = change_row(id, t).pb(ui::px(4)).child(ui::div().flex_1().child("View changes"));
    if (auto delta = steps::delta_label(added, removed, t))
        all.child(std::move(*delta));
    all.on_click(views::on_click(f.link, views::command(model::Command::OpenPane { model::Pane::diff })));
    list.child(views::labelled(std::move(all), f, id, "button", "View changes"));
    return list.take();
}

// The files the turn that ends with reply `index` changed: one row each that opens the file, and
// "View changes" that opens the changes pane. Only the turn's last reply carries it.
std::optional<ui::AnyElement> view_changes(Frame& f, std::size_t index)
{
    auto const& transcript = f.services.active_session().transcript();
    if (index == 0 || (index + 1 < transcript.size() && transcript[index + 1].role == "assistant"))
        return std::nullopt;
    std::size_t prompt = index;
    while (prompt > 0 && transcript[prompt - 1].role != "user")
        --prompt;
    if (prompt == 0)
        return std::nullopt;
    auto turn = std::span(transcript).subspan(prompt, index + 1 - prompt);
    auto files = steps::turn_file_changes(turn, conversation::steps_folder(f.services));
    if (files.empty())
        return std::nullopt;
    auto created
        = std::count_if(files.begin(), files.end(), [](steps::FileChange const& c) { return c.created; });
    auto verb = created == std::ssize(files) ? "Created" : created == 0 ? "Edited" : "Changed";
    auto const& t = f.t;
    auto list = changed_files(f, index, files, verb);
    return style::card(t, 10)
        .flex_col()
        .mt(ui::px(12))
        .text_size(f.sz(14))
        .child(ui::div()
                   .px_(ui::px(14))
                   .py(ui::px(10))
                   .border_b(1)
                   .border_color(t.border)
                   .child(std::string(verb) + " " + steps::plural(files.size(), "1 file", "files")))
        .child(std::move(list))
        .take();
}

// A reply goes on in a row of its own before every this many finished blocks of a text part.
constexpr std::size_t blocks_per_row = 4;

// What drawing one row of a reply works from and finds out as it goes.
struct RowPass {
    Transcript& transcript;
    Around const& around;
    Frame& f;
    model::Message const& m;
    std::vector<views::RowBreak> const& breaks;
    views::RowBreak const* from;
    views::RowBreak const* to;
    bool live;
    // One renderer for the whole message: its code cards are numbered across its text parts, as
    // the copy command counts them. A later row numbers on from where its break stands.
    markdown::Renderer renderer;
    // Breaks found while the last row is drawn, or none when the reply's text no longer fits them.
    std::vector<views::RowBreak> fresh = {};
    bool stale = false;
};

// The blocks of one text part that fall in the row, through its incremental cache; on the last
// row, the breaks its finished blocks allow. True when the row ends in this part.
bool text_blocks(RowPass& pass, ui::Div& blocks, std::size_t part, std::string const& text)
{
    auto& st = pass.f.state;
    auto const* from = pass.from;
    auto const* to = pass.to;
    auto key = pass.m.id + ":" + std::to_string(part);
    auto node = st.markdown.extract(key);
    markdown::Incremental cache = node ? std::move(node.mapped()) : markdown::Incremental {};
    pass.stale |= !cache.update(text);
    std::size_t stable = cache.stable()->size(), count = stable + cache.tail()->size();
    std::size_t first = from && from->part == part ? from->block : 0;
    std::size_t until = to && to->part == part ? to->block : count;
    pass.stale |= first > count || until > count;
    if (until == count)
        pass.renderer.rows(rows_for(st, key, pass.live));
    if (!to) {
        // A break needs finished blocks before it and a block after it.
        auto const& breaks = pass.breaks;
        pass.renderer.on_block([&](std::size_t b, markdown::Mark mark) {
            if (b > 0 && b % blocks_per_row == 0 && b <= stable && b < count
                && (breaks.empty()
                    || std::pair { part, b } > std::pair { breaks.back().part, breaks.back().block }))
                pass.fresh.push_back({ part, b, mark });
        });
    }
    blocks.child(pass.renderer.blocks(cache, first, until));
    pass.renderer.on_block(nullptr);
    st.markdown.insert_or_assign(std::move(key), std::move(cache));
    return to && to->part == part;
}

// A piece of a reply that is not its text: a thinking block, another part's summary, a run of
// steps or a todo card.
std::optional<ui::AnyElement> other_item(RowPass& pass, model::Item const& item)
{
    auto& f = pass.f;
    auto const& m = pass.m;
    if (auto const* single = std::get_if<model::SinglePart>(&item)) {
        auto const& part = m.parts[single->part];
        if (part.as<model::ReasoningPart>())
            return pass.transcript.thinking(f, m, single->part, pass.live);
        return style::caption(f.t, 13.5f).child(part.display()).take();
    }
    auto const& model = f.services.model();
    if (auto const* run = std::get_if<model::StepRun>(&item))
        return pass.transcript.tools(f, model.transcript(), conversation::live_call(model), run->steps);
    if (auto const* todo = std::get_if<model::TodoList>(&item))
        if (todo->part < m.parts.size())
            if (auto const* call = m.parts[todo->part].as<model::ToolPart>())
                return pass.around.todo(f, *call);
    return std::nullopt;
}

// The row's items from its break to the next; a row whose start or end is no longer found is
// stale.
ui::AnyElement row_blocks(RowPass& pass, std::vector<model::Item> const& items)
{
    auto const& m = pass.m;
    auto blocks = ui::div().flex_col().w_full().gap(ui::px(12));
    bool started = !pass.from, ended = false;
    for (auto const& item : items) {
        auto const* single = std::get_if<model::SinglePart>(&item);
        if (!started) {
            if (!single || single->part != pass.from->part)
                continue;
            started = true;
        }
        if (single && single->part >= m.parts.size())
            continue;
        if (auto const* text = single ? m.parts[single->part].as<model::TextPart>() : nullptr) {
            if (text_blocks(pass, blocks, single->part, text->text)) {
                ended = true;
                break;
            }
        } else if (auto element = other_item(pass, item)) {
            blocks.child(std::move(*element));
        }
    }
    pass.stale |= !started || (pass.to && !ended);
    return blocks.take();
}

// The list takes the reply's new rows in the next frame: all rows again when the breaks went
// stale, the fresh breaks added otherwise.
void keep_breaks(RowPass& pass)
{
    auto& breaks = pass.f.state.transcript.breaks;
    if (!(pass.stale && !pass.breaks.empty()) && pass.fresh.empty())
        return;
    if (pass.stale)
        breaks.erase(pass.m.id);
    else
        breaks[pass.m.id].insert(breaks[pass.m.id].end(), pass.fresh.begin(), pass.fresh.end());
    pass.f.state.transcript.breaks_moved = true;
    pass.f.window.refresh();
}

bool active_running(model::ViewModel const& vm)
{
    bool running = false;
    if (vm.active_session_id())
        for (auto const& session_row : vm.sessions())
            if (session_row.id == *vm.active_session_id())
                running = session_row.running;
    return running;
}

// Row `row` of reply `index`: the whole reply while it has no breaks; else from the break before
// the row (its start for row 0) to the one after it (its end, with the footer, for the last row).
// The last row also finds the breaks the reply's finished blocks now allow.
std::optional<ui::AnyElement> reply(
    Transcript& tr, Around const& around, Frame& f, std::size_t index, std::size_t row)
{
    auto const& model = f.services.model();
    auto& st = f.state;
    auto const& transcript = model.transcript();
    auto const& m = transcript[index];
    bool last = index + 1 == transcript.size();
    bool live = active_running(model) && last;

    static std::vector<model::Item> const none;
    auto const& items = index < st.transcript.turn_groups.size() ? st.transcript.turn_groups[index] : none;
    if (items.empty() && !has_text_part(m))
        return std::nullopt;

    static std::vector<views::RowBreak> const unbroken;
    auto found = st.transcript.breaks.find(m.id);
    auto const& breaks = found == st.transcript.breaks.end() ? unbroken : found->second;
    row = std::min(row, breaks.size());
    RowPass pass { tr, around, f, m, breaks, row > 0 ? &breaks[row - 1] : nullptr,
        row < breaks.size() ? &breaks[row] : nullptr, live,
        markdown::Renderer(m.id, f.t, conversation::message_handlers(f.link)) };
    pass.renderer.selection_scope("transcript")
        .text_color(f.t.text)
        .copied_code(model.clipboard().text)
        .accent(true);
    if (pass.from)
        pass.renderer.resume(pass.from->mark);
    auto blocks = row_blocks(pass, items);
    keep_breaks(pass);

    auto column = ui::div().group("message-" + m.id).flex_col().w_full();
    // Within a text part the blocks keep the room its sequence puts between them.
    if (pass.from)
        column.pt(ui::px(f.t.scaled(14)));
    column.child(std::move(blocks));
    if (pass.to)
        return column.take();
    bool finished = !live;
    bool retry = model.active_session_id() && !model.is_running(*model.active_session_id()) && last
        && m.role == "assistant" && has_text_part(m);
    if (finished)
        if (auto changes = view_changes(f, index))
            column.child(std::move(*changes));
    if (finished && has_text_part(m))
        column.child(footer(f, m, retry));
    return column.take();
}

}

namespace conversation {

std::optional<ui::AnyElement> Transcript::message_row(
    views::Frame& f, std::size_t index, std::size_t row, Around const& around)
{
    auto const& transcript = f.services.active_session().transcript();
    if (index >= transcript.size())
        return std::nullopt;
    auto const& m = transcript[index];
    if (m.role == "user") {
        if (m.parts.empty() || row > 0)
            return std::nullopt;
        return prompt(f, index, around);
    }
    return reply(*this, around, f, index, row);
}

}
