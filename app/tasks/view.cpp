// The tasks pane: the running and finished shells and subagents of the active session, a shell's
// command and output, and a subagent's own view with its brief, model, messages and composer.

#include <app/model/viewmodel.hpp>
#include <app/tasks/tasks.hpp>

#include <app/core/threads.hpp>
#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/frame/state.hpp>
#include <app/markdown/blocks.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/active_copies.hpp>
#include <app/model/active_session.hpp>
#include <app/model/clock.hpp>
#include <app/model/grouping.hpp>
#include <app/model/output.hpp>
#include <app/model/resize.hpp>
#include <app/model/text.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/text_element.hpp>
#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>
#include <chrono>

namespace tasks {

using views::command;
using views::control;
using views::Frame;
using Cmd = model::Command;

namespace {

    // The optional pieces sit around the title: the back button before it when back is set, then
    // the extra elements in their given order, with Close at the right end. The list passes no
    // extras; the subagent's view passes its Stop button while the subagent runs.
    ui::AnyElement pane_header(Frame& f, bool back, std::string title, std::vector<ui::AnyElement> extra)
    {
        auto const& t = f.t;
        auto row = ui::div()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(ui::px(6))
                       .h(ui::px(40))
                       .px_(ui::px(10))
                       .border_b(1)
                       .border_color(t.border);
        if (back)
            row.child(control(controls::icon_button_sized("subagent-back", t, 28)
                                  .child(icons::icon(icons::Icon::ChevronLeft, t.text_muted, 16)),
                f, "subagent-back", "button", "Back to background tasks", 700, command(Cmd::CloseSplit {})));
        // The title takes the free width, and its zero minimum width lets it shrink below its
        // text, so a long title is cut short and does not push the buttons out of the pane.
        row.child(ui::div().flex_1().min_w(ui::px(0)).truncate().text_size(f.sz(14)).font_weight(500).child(
            ui::text(std::move(title))));
        for (auto& e : extra)
            row.child(std::move(e));
        // The split is looked at when the button is pressed, not when it is drawn, so the choice
        // fits the session as it is then. The pane itself is closed by opening Pane::none.
        row.child(control(controls::icon_button_sized("tasks-pane-close", t, 28)
                              .child(icons::icon(icons::Icon::X, t.text_muted, 16)),
            f, "tasks-pane-close", "button", "Close", 701, [](Services& s, ui::Window& w, RootCx& cx) {
                // Only a subagent shown from this pane goes with it; an ordinary split stays.
                if (s.active_session().split().docked)
                    (void)s.execute(Cmd::CloseSplit {}, w, cx);
                s.dispatch(Cmd::OpenPane { model::Pane::none }, Feedback::silent(), w, cx);
            }));
        return row.take();
    }

    using namespace std::chrono_literals;

    // Every 100 ms while the pane shows a running subagent; clears its own handle once it does not.
    ui::Task<void> spin(std::optional<ui::Task<void>>& handle, RootLink root, ui::WindowHandle window)
    {
        for (;;) {
            // The wait comes before the first check, so the caller has stored the handle by the
            // time this loop may clear it. The handle is a reference to the pane's own member,
            // which must therefore outlive the loop.
            co_await ui::timer(100ms);
            // Set anew each turn and left false unless the callback below runs and finds a running
            // subagent, so a turn in which the root could not be reached ends the loop as well.
            bool running = false;
            bool alive = window
                             .update([&](ui::Window& w, ui::App& cx) {
                                 (void)root.update(cx, [&](Services& s, RootCx&) {
                                     // Read again each turn, since the pane, the split or the
                                     // subagent's state may have changed during the wait. A
                                     // session without a row counts as not running.
                                     auto const& m = s.model();
                                     auto const* row
                                         = m.split().side_id ? m.row(*m.split().side_id) : nullptr;
                                     running = m.panes().right == model::Pane::tasks && m.split().docked
                                         && row && row->running;
                                     // Clearing the handle is what lets subagent_view start a new
                                     // loop when a running subagent is next drawn, as it spawns
                                     // one only while the handle is empty.
                                     if (running)
                                         w.refresh();
                                     else
                                         handle.reset();
                                 });
                             })
                             .has_value();
            // The update gives no value when the window could not be reached; there is then
            // nothing left to repaint.
            if (!alive || !running)
                co_return;
        }
    }

    // Only the drawing of a stop button: the size is the pressable square around a fixed 10-pixel
    // mark. Callers wrap it in control under the same id, which gives it its label and its action.
    ui::Div stop_square(std::string id, theme::Theme const& t, float size)
    {
        return ui::div()
            .id(std::move(id))
            .flex_none()
            .size(ui::px(size))
            .flex_row()
            .items_center()
            .justify_center()
            .rounded(6)
            .cursor(ui::CursorStyle::PointingHand)
            .hover_bg(t.hover)
            .child(ui::div().size(ui::px(10)).rounded(2).bg(t.text_muted));
    }

    ui::Div code_text(Frame& f, std::string id, std::string text, float max)
    {
        // The height is a cap and not a fixed size, so a short text keeps its own height and a
        // longer one scrolls inside the box.
        return style::mono_row(f.t, 12)
            .id(std::move(id))
            .max_h(ui::px(max))
            .overflow_y_scroll()
            .p(ui::px(8))
            .rounded(6)
            .bg(f.t.warm_bg)
            .child(ui::text(std::move(text)));
    }

    // A task's line: its title, the chevron (a shell) or arrow (a subagent), its status, and Stop
    // while it runs.
    ui::Div task_line(
        Frame& f, std::size_t i, tasks::Task const& task, std::string const& title, bool open, double now)
    {
        auto const& t = f.t;
        bool shell = task.kind == tasks::TaskKind::shell;
        auto n = std::to_string(i);
        // The title may shrink and be cut, while the empty flex_1 element after the icon takes up
        // the spare width. The icon therefore stays beside the title and the status sits at the
        // right edge.
        auto line
            = ui::div()
                  .flex_row()
                  .items_center()
                  .gap(ui::px(8))
                  .h(ui::px(34))
                  .px_(ui::px(10))
                  .rounded(6)
                  .hover_bg(t.hover)
                  .cursor(ui::CursorStyle::PointingHand)
                  .child(ui::div().flex_shrink().min_w(ui::px(0)).truncate().text_size(f.sz(14)).child(
                      ui::text(title)))
                  .child(shell ? icons::icon(
                             open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, t.text_muted, 14)
                               : icons::icon(icons::Icon::ArrowRight, t.text_muted, 14))
                  .child(ui::div().flex_1())
                  .child(ui::div()
                             .flex_none()
                             .text_size(f.sz(13))
                             .text_color(task.status == tasks::TaskStatus::error ? t.danger : t.text_muted)
                             .child(ui::text(tasks::status_text(task, now))));
        // The index keeps the button's id apart from those of the other rows, but the command goes
        // by the task's id, copied into the handler because the task itself is gone by the time of
        // a press.
        if (task.status == tasks::TaskStatus::running)
            line.child(control(stop_square("task-stop-" + n, t, 26), f, "task-stop-" + n, "button",
                "Stop " + title, 710 + static_cast<std::uint32_t>(i),
                [id = task.id](Services& s, ui::Window& w, RootCx& cx) {
                    ui::App& app = cx;
                    // The button lies inside the row, whose own press opens a shell's output or a
                    // subagent's view. Without this, stopping a task would also trigger that.
                    app.stop_propagation();
                    s.dispatch(Cmd::StopTask { id }, Feedback::silent(), w, cx);
                }));
        return line;
    }

    // "Running N" with Stop all tasks.
    ui::AnyElement running_head(Frame& f, std::vector<Task> const& running)
    {
        auto const& t = f.t;
        // The ids are copied because the handler outlives the task list, which is local to
        // list_view. A press therefore stops the tasks that were running when the head was drawn,
        // and a task started since is included after the next draw.
        std::vector<std::string> ids;
        for (auto const& task : running)
            ids.push_back(task.id);
        auto stop_all = ui::div()
                            .id("tasks-stop-all")
                            .cursor(ui::CursorStyle::PointingHand)
                            .text_color(t.text_muted)
                            .hover_text(t.text)
                            .child("Stop all tasks");
        return ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .pb(ui::px(2))
            .text_size(f.sz(13.5f))
            .text_color(t.text_muted)
            .child(ui::text("Running " + std::to_string(running.size())))
            .child(control(std::move(stop_all), f, "tasks-stop-all", "button", "Stop all tasks", 702,
                [ids = std::move(ids)](Services& s, ui::Window& w, RootCx& cx) {
                    // One stop per task; a refusal is said and the others still stop.
                    for (auto const& id : ids)
                        s.dispatch(Cmd::StopTask { id }, Feedback::toast(), w, cx);
                }))
            .take();
    }

    // Joins the text parts with a blank line and passes over parts of other kinds: "A", a file and
    // "B" give "A\n\nB". No separator is added while the result is still empty, so an empty first
    // part leaves no leading gap. A message without text gives an empty string, which the callers
    // treat as nothing to show.
    std::string joined_text(model::Message const& m)
    {
        std::string joined;
        for (auto const& p : m.parts)
            if (auto const* text = p.as<model::TextPart>())
                joined += (joined.empty() ? "" : "\n\n") + text->text;
        return joined;
    }

    // "Model" and the model of the subagent's latest reply.
    std::optional<ui::AnyElement> model_line(Frame& f, std::string const& id)
    {
        auto const& model = f.services.model();
        auto infos = model.message_infos().find(id);
        if (infos == model.message_infos().end())
            return std::nullopt;
        // Walks back from the last message and stops at the first reply that names a model, so
        // prompts and replies without a model id are passed over. The name is looked up by
        // provider and model joined with a slash, as in "provider/model".
        for (auto it = infos->second.rbegin(); it != infos->second.rend(); ++it)
            if (it->role == "assistant" && !it->model_id.empty())
                return ui::div()
                    .flex_row()
                    .gap(ui::px(8))
                    .text_size(f.sz(14))
                    .child(ui::div().text_color(f.t.text_muted).child("Model"))
                    .child(ui::text(model.model_name(it->provider_id + "/" + it->model_id)))
                    .take();
        // No reply has named a model yet, so the line is left out.
        return std::nullopt;
    }

    // The renderer's id is made of the message's id and the part's index, so two texts of one
    // message stay apart: part 2 of message "m1" gets "sub-m1-2". A user's message is drawn as one
    // joined text and passes part 0.
    ui::Div sub_markdown(Frame& f, model::Message const& m, std::size_t p, std::string const& text)
    {
        markdown::Renderer md(
            "sub-" + m.id + "-" + std::to_string(p), f.t, std::make_shared<markdown::Handlers const>());
        auto blocks = markdown::parse(text);
        return ui::div().text_size(f.sz(14)).child(md.blocks(blocks));
    }

    // One grouped piece of a reply: a text, a thinking block, another part's summary, a run of
    // steps or a todo card.
    std::optional<ui::AnyElement> reply_item(Frame& f, Conversation& conversation,
        std::vector<model::Message> const& messages, model::Message const& m, model::Item const& item,
        bool live)
    {
        if (auto const* single = std::get_if<model::SinglePart>(&item)) {
            // Items hold indexes into the message's parts and not the parts themselves, so an
            // index past the end draws nothing.
            if (single->part >= m.parts.size())
                return std::nullopt;
            auto const& part = m.parts[single->part];
            if (auto const* text = part.as<model::TextPart>()) {
                // A blank text gives no element at all, as an empty one would still add a gap to
                // the message's column.
                if (model::trim(text->text).empty())
                    return std::nullopt;
                return sub_markdown(f, m, single->part, text->text).take();
            }
            if (part.as<model::ReasoningPart>())
                return conversation.thinking(f, m, single->part, live);
            // Files are left to sub_message, which adds the message's files once below its pieces;
            // drawing them here too would show them twice.
            if (part.as<model::FilePart>())
                return std::nullopt;
            // Any other kind of part is shown as a small caption with its own summary text.
            return style::caption(f.t, 13).child(ui::text(part.display())).take();
        }
        // A step is named by its message and its part, so the whole message list is passed along
        // and not just this message.
        if (auto const* run = std::get_if<model::StepRun>(&item))
            return conversation.steps(f, messages, run->steps);
        if (auto const* todo = std::get_if<model::TodoList>(&item))
            if (todo->part < m.parts.size())
                if (auto const* call = m.parts[todo->part].as<model::ToolPart>())
                    return conversation.todo(f, *call);
        return std::nullopt;
    }

    // A message after the brief, laid out as the transcript lays out its own.
    ui::AnyElement sub_message(Frame& f, Conversation& conversation,
        std::vector<model::Message> const& messages, std::size_t i,
        std::vector<std::vector<model::Item>> const& groups, bool running)
    {
        auto const& m = messages[i];
        auto col = ui::div().flex_col().gap(ui::px(6));
        if (m.role == "user") {
            // A user's message becomes one bubble from its joined text. When that is blank the
            // bubble is left out, but the files below are still shown.
            auto joined = joined_text(m);
            if (!model::trim(joined).empty())
                col.child(sub_markdown(f, m, 0, joined).p(ui::px(10)).rounded(12).bg(f.t.warm_border));
        } else if (i < groups.size()) {
            // Only the last message of a running subagent can still be growing: with five messages
            // that is index 4. Earlier ones are drawn as settled even while the subagent works.
            bool live = running && i + 1 == messages.size();
            for (auto const& item : groups[i])
                if (auto element = reply_item(f, conversation, messages, m, item, live))
                    col.child(std::move(*element));
        }
        if (auto files = conversation.files(f, m))
            col.child(std::move(*files));
        return col.take();
    }

    // The press handler is on the whole card, so a press on the padding around the text also puts
    // the focus in the field.
    ui::AnyElement subagent_composer(Frame& f, Editing const& field, views::Handler focus)
    {
        return style::card(f.t, 10, style::Edge::strong)
            .id("subagent-composer")
            .p(ui::px(8))
            .text_size(f.sz(14))
            .child(ui::ViewElement(ui::view(field.field)))
            .on_click(views::on_click(f.link, std::move(focus)))
            .take();
    }

    // The subagent's scrolled column. A newly opened subagent starts at its end, and each new
    // message scrolls there again.
    ui::Div subagent_body(Frame& f, std::string const& id, std::size_t messages)
    {
        // The mark pairs the subagent with its message count and is kept in the frame's state
        // between draws. Going from ("a", 4) to ("a", 5), or to another subagent, asks for a
        // scroll to the end. Text added to an existing message leaves the mark alone, so it asks
        // for none.
        std::pair<std::string, std::size_t> mark { id, messages };
        if (f.state.subagent_scroll_mark != mark) {
            f.state.subagent_scroll_mark = mark;
            f.state.subagent_scroll.scroll_to_bottom();
        }
        return ui::div()
            .id("subagent-body")
            .flex_col()
            .flex_1()
            .min_h(ui::px(0))
            .overflow_y_scroll()
            .track_scroll(f.state.subagent_scroll)
            .p(ui::px(12))
            .gap(ui::px(10))
            .take();
    }
}

void Tasks::fetch_output(Services& s, Task const& task, std::optional<ToolInfo> const& tool, double now)
{
    // The rule that decides whether a read is due is the free function tasks::fetch_output. It is
    // given whether a read is under way, whether an output is stored and when that was read, with
    // 0 standing in for the time when there is none.
    auto stored = m_outputs.find(task.id);
    Stored kept { stored != m_outputs.end(), stored != m_outputs.end() ? stored->second.second : 0 };
    if (!tasks::fetch_output(task, tool, m_loading.contains(task.id), kept, now))
        return;
    auto c = s.client_for(task.session_id);
    // Checked before the task is marked as loading: without a client or a channel no request goes
    // out and no answer could come back, and a mark set here would stay behind.
    if (!c || !s.tx())
        return;
    // Marked before the thread starts, so that later calls know of the read, and unmarked when the
    // thread cannot be started, so that a later call can try again.
    m_loading.insert(task.id);
    // The thread may outlive this call and the task passed in, so it owns its client, its ids and
    // its sender. It does not touch the pane's members: the result, good or bad, goes back as a
    // message with the task's id.
    if (!spawn_detached([c = std::move(*c), session = task.session_id, id = task.id, t = *s.tx()]() mutable {
            auto out = c.task_output(session, id);
            t.send(Msg::TaskOutput { std::move(out), id });
        }))
        m_loading.erase(task.id);
}

// The text a shell's opened row shows: its tool part's output while that is in the transcript,
// else what was fetched; cleaned as the transcript's steps clean it.
std::string Tasks::shell_output(Task const& task, std::optional<ToolInfo> const& tool) const
{
    std::string output;
    // The transcript's output is used only for a shell in the foreground and only when it is not
    // empty. A background shell shows what was fetched, even if its tool part holds some output.
    if (tool && tool->output && !task.is_background && !tool->output->empty())
        output = *tool->output;
    else if (auto stored = m_outputs.find(task.id); stored != m_outputs.end())
        output = stored->second.first;
    output = model::clean_output(output);
    // Judged after cleaning, so an output that cleans down to blanks counts as none. The words
    // below also stand in while nothing has been read yet, with the task's status choosing between
    // them.
    if (!model::trim(output).empty())
        return output;
    return task.status == TaskStatus::running ? "No output yet" : "No output";
}

// An opened shell row: the command, then its output.
ui::AnyElement Tasks::shell_detail(
    Frame& f, std::string const& n, Task const& task, std::optional<ToolInfo> const& tool)
{
    auto shown = shell_output(task, tool);
    // The command is trimmed for display, so "  make test\n" shows as "$ make test". When the tool
    // call is not found, the prompt stands alone.
    auto command_text = "$ " + std::string(model::trim(tool ? tool->command : std::string()));
    return ui::div()
        .flex_col()
        .gap(ui::px(6))
        .px_(ui::px(10))
        .py(ui::px(8))
        .border_t(1)
        .border_color(f.t.border)
        .child(code_text(f, "task-cmd-" + n, command_text, 200))
        // Listed with its text, so that what the output box shows can be read from outside.
        .child(views::labelled(code_text(f, "task-out-" + n, shown, 360), f, "task-out-" + n, "log", shown))
        .take();
}

ui::AnyElement Tasks::task_row(Frame& f, std::size_t i, Task const& task, double now)
{
    auto const& model = f.services.active_session();
    bool shell = task.kind == TaskKind::shell;
    // A shell's command and output come from the tool part that started it, looked up with both
    // the main transcript and the split's. Subagents have no such part here, so their title is
    // worked out without one.
    auto tool = shell ? tool_info(task.part_id, model.transcript(), model.split().transcript) : std::nullopt;
    auto title = shown_title(task, tool);
    // With no output open the optional is empty and equals no id, so every row is drawn closed.
    bool open = shell && m_output == task.id;
    auto n = std::to_string(i);
    auto row
        = ui::div()
              .id("task-" + n)
              .flex_col()
              .child(views::labelled(task_line(f, i, task, title, open, now), f, "task-" + n, "row", title));
    // A press on a shell's row opens or closes its output; on a subagent's, opens its view.
    views::Handler press = command(Cmd::OpenSubagent { task.id });
    // The id is copied into the handler, as the task does not live past this draw. A subagent's
    // row keeps the command set above.
    if (shell)
        press = [this, id = task.id](Services&, ui::Window& w, RootCx&) {
            // One id is held for the whole pane, so opening a shell closes the one that was open.
            // Nothing is fetched here: the refresh draws the list again, and keep_output_fresh
            // then starts the read if one is due.
            if (m_output == id)
                m_output.reset();
            else
                m_output = id;
            w.refresh();
        };
    row.on_click(views::on_click(f.link, std::move(press)));
    if (open)
        row.child(shell_detail(f, n, task, tool));
    return row.take();
}

void Tasks::keep_output_fresh(
    Services& s, std::vector<Task> const& running, std::vector<Task> const& finished, double now)
{
    if (!m_output)
        return;
    auto viewed = [&](std::vector<Task> const& list) {
        return std::find_if(list.begin(), list.end(),
            [&](auto const& task) { return task.id == *m_output && task.kind == TaskKind::shell; });
    };
    // Both lists are searched, the running one first, so a shell that ends while open can still
    // have its last output read, even with the finished rows hidden. The pointer leads into the
    // caller's vectors and is used only within this call. If the task is in neither list, nothing
    // is fetched.
    Task const* task = nullptr;
    if (auto it = viewed(running); it != running.end())
        task = &*it;
    else if (auto it2 = viewed(finished); it2 != finished.end())
        task = &*it2;
    if (task)
        fetch_output(s, *task,
            tool_info(task->part_id, s.active_session().transcript(), s.active_session().split().transcript),
            now);
}

// "Finished N · M failed" with its chevron, which shows or hides the finished rows.
ui::AnyElement Tasks::finished_head(Frame& f, std::vector<Task> const& finished)
{
    auto const& t = f.t;
    // Failed tasks are part of the finished count and not added to it: five finished tasks of
    // which two failed read "Finished 5 · 2 failed". Without failures the second piece is left
    // out.
    auto failed = std::count_if(
        finished.begin(), finished.end(), [](auto const& task) { return task.status == TaskStatus::error; });
    auto head = ui::div()
                    .id("tasks-finished")
                    .flex_row()
                    .items_center()
                    .gap(ui::px(6))
                    .mt(ui::px(16))
                    .cursor(ui::CursorStyle::PointingHand)
                    .text_size(f.sz(13.5f))
                    .text_color(t.text_muted)
                    .child(ui::text("Finished " + std::to_string(finished.size())));
    if (failed > 0)
        head.child(ui::div().text_color(t.danger).child(ui::text("· " + std::to_string(failed) + " failed")));
    head.child(icons::icon(
        m_show_finished ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, t.text_muted, 13));
    return control(std::move(head), f, "tasks-finished", "button", "Show or hide finished tasks", 703,
        [this](Services&, ui::Window& w, RootCx&) {
            show_finished(!m_show_finished);
            w.refresh();
        });
}

ui::AnyElement Tasks::list_view(Frame& f)
{
    // One reading of the clock serves the whole draw, so the rows' times and the check for a due
    // fetch agree with each other.
    double now = model::now_ms();
    // This is the draw's own copy of the tasks, which is why the loop below may move them out.
    auto all = f.services.active_copies().tasks();
    std::vector<Task> running, finished;
    // Whatever is not running counts as finished, failed tasks included. Both lists keep the order
    // the tasks had.
    for (auto& task : all)
        (task.status == TaskStatus::running ? running : finished).push_back(std::move(task));
    // Works on the opened shell by id and not through its row. The read happens on another thread,
    // so its text shows in a later draw, not in this one.
    keep_output_fresh(f.services, running, finished, now);
    auto body = ui::div().flex_col().gap(ui::px(8)).px_(ui::px(16)).pt(ui::px(12)).pb(ui::px(16));
    // The index runs on from the running rows into the finished ones, so the rows' ids never
    // clash: with two running and three finished they are task-0 to task-4, and task-2 is the
    // first finished. It is a position and not an identity, and a row's number changes as tasks
    // end.
    std::size_t index = 0;
    if (!running.empty()) {
        body.child(running_head(f, running));
        for (auto const& task : running)
            body.child(task_row(f, index++, task, now));
    }
    if (!finished.empty()) {
        body.child(finished_head(f, finished));
        // In the order they started, as the running ones.
        if (m_show_finished)
            for (auto const& task : finished)
                body.child(task_row(f, index++, task, now));
    }
    if (running.empty() && finished.empty())
        body.child(style::caption(f.t, 13).child(
            "No background tasks. Shells the agent leaves running and its subagents show here."));
    // Only this part scrolls, so the header stays in place. The zero minimum height lets it become
    // smaller than its rows, which the scrolling needs.
    auto scroller = ui::div()
                        .id("tasks-pane-body")
                        .flex_col()
                        .flex_1()
                        .min_h(ui::px(0))
                        .overflow_y_scroll()
                        .child(std::move(body));
    return ui::div()
        .flex_col()
        .size_full()
        .child(pane_header(f, false, "Background tasks", {}))
        .child(std::move(scroller))
        .take();
}

// The brief (the first prompt), folded to 170 pixels with Show more when it is long.
void Tasks::add_brief(Frame& f, ui::Div& body, std::string const& brief)
{
    bool long_brief = brief_is_long(brief);
    markdown::Renderer md("subagent-brief", f.t, std::make_shared<markdown::Handlers const>());
    auto blocks = markdown::parse(brief);
    auto card = ui::div()
                    .id("subagent-brief-card")
                    .flex_col()
                    .p(ui::px(12))
                    .rounded(10)
                    .bg(f.t.warm_bg)
                    .text_size(f.sz(14))
                    .child(md.blocks(blocks));
    // Folding only limits the height and hides the rest; the brief is rendered in full either way.
    if (long_brief && !m_brief_expanded)
        card.max_h(ui::px(170)).overflow_hidden();
    body.child(std::move(card));
    // A short brief is never cut, so it gets no button.
    if (!long_brief)
        return;
    bool open = m_brief_expanded;
    auto more = controls::small_button("subagent-brief-more", open ? "Show less" : "Show more", f.t);
    body.child(control(std::move(more), f, "subagent-brief-more", "button",
        open ? "Show less of the brief" : "Show more of the brief", 703,
        [this](Services&, ui::Window& w, RootCx&) {
            // The flag belongs to the pane and not to one subagent, and it outlasts the draw.
            m_brief_expanded = !m_brief_expanded;
            w.refresh();
        }));
}

ui::AnyElement Tasks::subagent_view(Frame& f, Conversation& conversation)
{
    auto const& model = f.services.model();
    auto const& t = f.t;
    // Read without a check: render calls this view only when the active session's split is docked
    // and has a side id.
    auto const& id = *model.split().side_id;
    // The row can be missing, in which case the subagent counts as not running and the title falls
    // back to "Subagent".
    auto const* row = model.row(id);
    bool running = row && row->running;
    // Draws repeat while the subagent runs, so the handle is checked to keep to a single repaint
    // loop. The loop gets a reference to the same handle and clears it when it ends.
    if (running && !m_spin)
        m_spin = f.cx.spawn(spin(m_spin, f.link, f.window.handle()));
    auto title = row ? subagent_title(row->title) : std::string();
    if (title.empty())
        title = "Subagent";
    std::vector<ui::AnyElement> extra;
    // The subagent's session id serves as its task id here, the same id its row in the list uses
    // to open it.
    if (running)
        extra.push_back(control(stop_square("subagent-stop", t, 28), f, "subagent-stop", "button",
            "Stop the subagent", 700, command(Cmd::StopTask { id })));
    auto const& messages = model.split().transcript;
    auto body = subagent_body(f, id, messages.size());
    // The position of the first user message, which is the brief, or the message count when there
    // is none. It is signed, hence the comparisons with std::ssize.
    auto first_user = std::find_if(messages.begin(), messages.end(), [](auto const& m) {
        return m.role == "user";
    }) - messages.begin();
    auto brief = first_user < std::ssize(messages) ? joined_text(messages[first_user]) : std::string();
    if (!model::trim(brief).empty())
        add_brief(f, body, brief);
    if (auto line = model_line(f, id))
        body.child(std::move(*line));
    // The messages after the brief, their ids beginning "sub-".
    views::IdsWithin sub_ids(f.state, "sub-");
    bool reasoning = model.settings().user.transcript_view != settings::TranscriptView::normal;
    // The whole transcript is grouped, the brief included, so that groups[i] belongs to
    // messages[i] in the loop below.
    auto groups = model::group_transcript(messages, reasoning);
    // Starts just after the brief, which already has its card: a brief at index 0 makes the loop
    // start at 1. Without a user message there is no card, and the loop starts at 0.
    for (auto i = static_cast<std::size_t>(first_user < std::ssize(messages) ? first_user + 1 : 0);
         i < messages.size(); ++i)
        body.child(sub_message(f, conversation, messages, i, groups, running));
    if (messages.empty())
        body.child(ui::div().text_color(t.text_muted).child("Loading…"));
    if (running)
        body.child(conversation.spinner(f, "subagent-spinner"));
    if (m_message)
        body.child(subagent_composer(f, *m_message, [this](Services&, ui::Window& w, RootCx& cx) {
            // Checked again because the handler runs after this draw, when the field may have been
            // dropped.
            if (m_message)
                w.focus(m_message->field.read(cx).focus_handle);
        }));
    return ui::div()
        .flex_col()
        .size_full()
        .child(pane_header(f, true, title, std::move(extra)))
        .child(std::move(body))
        .take();
}

// One field per subagent: what was typed for one is never sent to another.
void Tasks::ensure_subagent_field(Frame& f)
{
    auto const& split = f.services.active_session().split();
    bool subagent = split.docked && split.side_id;
    // One field per subagent: what was typed for one is never sent to another, and is there again
    // when that one is shown again.
    if (subagent && m_message && m_message->target != *split.side_id) {
        // What was typed is put away before the field is dropped: "hi" typed for A is stored under
        // A when B is shown, and put into a new field when A is shown again. An empty field
        // removes the entry instead. Merely closing the view does not come here, so the field
        // itself is kept for its subagent.
        auto typed = m_message->field.read(f.cx.app()).text();
        if (typed.empty())
            m_drafts.erase(m_message->target);
        else
            m_drafts[m_message->target] = std::move(typed);
        m_message.reset();
    }
    // Past this point a subagent is shown and has no field yet; an existing field already belongs
    // to it.
    if (!subagent || m_message)
        return;
    std::string draft;
    // Extracting takes the draft out of the map, so the text lives in one place only, the new
    // field, until it is put away again.
    if (auto kept = m_drafts.extract(*split.side_id))
        draft = std::move(kept.mapped());
    auto& app = f.cx.app();
    // The draft is captured by reference and moved from, so the field must be built within this
    // call.
    auto field = app.new_entity<text_field::TextField>([&draft](text_field::TextField::Cx& fcx) {
        auto tf = text_field::TextField::new_(fcx, std::move(draft));
        tf.placeholder = "Message the subagent";
        // The field draws no frame of its own because subagent_composer puts it inside a card.
        tf.frameless = true;
        return tf;
    });
    Editing edit { *split.side_id, field, {} };
    // The subscription is kept in the same Editing as its field, so resetting m_message lets go of
    // both together.
    edit.subscriptions.push_back(app.subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [this, link = f.link](
            ui::Entity<text_field::TextField>& sender, text_field::TextFieldEvent const& e, ui::App& app) {
            // Other events of the field are ignored, as is a submit with no current window, since
            // sending needs one for the dispatch.
            auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&e.value);
            auto* w = app.window();
            if (!submit || !w)
                return;
            // Blanks around the text are not sent, and a text of blanks alone is dropped without
            // clearing the field.
            auto text = std::string(model::trim(submit->text));
            if (text.empty())
                return;
            (void)link.update(app, [&](Services& s, RootCx& rcx) {
                // Typed for a subagent that is no longer the one shown.
                if (!m_message || m_message->field != sender)
                    return;
                // The command carries the text but no recipient, so it goes to the subagent that
                // is shown. This is why the sender has just been compared with the current field:
                // a late submit from an earlier field would otherwise reach the wrong subagent.
                auto result = s.dispatch(
                    model::Command::MessageSubagent { std::move(text) }, Feedback::toast(), *w, rcx);
                // A refusal comes back as an object with an "error" entry; any other result counts
                // as sent and clears the field.
                auto const* o = result.if_object();
                // A refused message stays in the field to be sent again.
                if (!o || !o->if_contains("error"))
                    sender.update(app, [](text_field::TextField& tf, text_field::TextField::Cx& c) {
                        // The history is reset after the text is cleared, so that nothing the
                        // clearing itself might record is left in it.
                        tf.set_text("", c);
                        tf.history = {};
                    });
                s.publish(*w, rcx);
            });
        }));
    m_message = std::move(edit);
}

bool Tasks::tick(Services& s)
{
    auto const& model = s.model();
    // With another pane or none on the right, nothing is fetched and the caller is told that no
    // clocks need drawing.
    if (model.panes().right != model::Pane::tasks)
        return false;
    std::vector<Task> running, finished;
    for (auto const& task : model.tasks())
        (task.status == TaskStatus::running ? running : finished).push_back(task);
    // A docked subagent's view takes the place of the list, so no output box is on screen to keep
    // fresh. The result below does not depend on this: running tasks still give true.
    if (!(model.split().docked && model.split().side_id))
        keep_output_fresh(s, running, finished, model::now_ms());
    return !running.empty();
}

ui::AnyElement Tasks::render(Frame& f, Conversation& conversation)
{
    // Must come first: subagent_view draws the composer from m_message, so the field has to match
    // the subagent shown before the view is built.
    ensure_subagent_field(f);
    auto const& model = f.services.active_session();
    // The same test as in ensure_subagent_field, so the subagent's view is chosen exactly when
    // that call has provided a field. A split that is not docked leaves the list showing.
    bool subagent = model.split().docked && model.split().side_id;
    return ui::div()
        .id("tasks-pane")
        .flex_col()
        .flex_none()
        .w(ui::px(views::shown_width(f.services, resize::Resizing::of_pane(model::Pane::tasks))))
        .h_full()
        .bg(f.t.bg)
        .border_l(1)
        .border_color(f.t.border_strong.opacity(0.8f))
        .child(subagent ? subagent_view(f, conversation) : list_view(f))
        .take();
}

}
