// An opened step's detail, by kind: a shell command with its output, live-output and background
// controls and exit line; a write's content or an edit's diff as a code box; the numbered lines
// a read returned; a browser call's actions; a subagent task card; pictures; the plain output of
// everything else.

#include <app/conversation/boxes.hpp>
#include <app/conversation/pictures.hpp>
#include <app/conversation/steps.hpp>
#include <app/conversation/transcript.hpp>

#include <app/frame/state.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/clock.hpp>
#include <app/model/json_read.hpp>
#include <app/model/tasks.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/style.hpp>

#include <base/text.hpp>
#include <charconv>

namespace {

using C = model::Command;
using conversation::Transcript;

// Builds what appears under an opened step, with step_detail() as the way in: it settles pictures
// and failures first, then picks a layout by kind. Shell steps have the most parts: shell_layout()
// stacks the command box, the output and, while the command runs, a header whose controls depend
// on the task that step_task() finds. Element ids and open states are built from the step key with
// a prefix such as "out-" or "live-", so the pieces of one step stay apart. The only state changed
// here is whether live output is open, held by the Transcript; other clicks issue model commands.
bool blank(std::string_view s)
{
    return model::trim(s).empty();
}

// The path is given as the call wrote it, not relative to the folder as Call::file() gives it. The
// first string member decides, and a blank one yields the title.
std::string path_or_title(steps::Call const& c)
{
    for (auto key : { "filePath", "file_path", "path" })
        if (auto s = model::string_of(model::member(*c.input, key)))
            return std::string(blank(*s) ? c.title : *s);
    return std::string(c.title);
}

std::string language_of(std::string_view path)
{
    auto dot = path.rfind('.');
    // "src/main.cpp" gives "cpp"; a path without a dot is returned whole, so "Makefile" stays
    // "Makefile".
    return std::string(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

std::size_t digits(std::size_t n)
{
    // Starts at 1 so that 0 still counts as one digit; 9 gives 1, 10 gives 2 and 120 gives 3.
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

ui::AnyElement browser_layout(views::Frame& f, std::string const& key, steps::Call const& c)
{
    auto const& t = f.t;
    auto actions = c.browser_actions();
    // Sized by the highest number and shared by all rows, so the right-aligned numbers line up: 16
    // px for up to 9 actions, 26 px for 10 to 99.
    float number_width = 6 + 10 * static_cast<float>(digits(actions.size()));
    auto list = ui::div().flex_col().gap(ui::px(2));
    for (std::size_t i = 0; i < actions.size(); ++i)
        list.child(ui::div()
                       .flex_row()
                       .items_start()
                       .gap(ui::px(14))
                       .min_h(ui::px(26))
                       .child(ui::div()
                                  .flex_none()
                                  .w(ui::px(number_width))
                                  .whitespace_nowrap()
                                  .flex()
                                  .justify_end()
                                  .text_color(t.text_faint)
                                  .child(std::to_string(i + 1)))
                       .child(ui::div().min_w(ui::px(0)).text_color(t.text_muted).child(actions[i].text)));
    auto column = ui::div().flex_col().gap(ui::px(10)).child(list.take());
    // Two things can leave the output out: text that is empty once cleaned, and an output area
    // that declines to be made.
    if (auto text = steps::browser_text(c.output); !text.empty())
        if (auto out = transcript::output_area(f, "out-" + key, text, false))
            column.child(std::move(*out));
    if (!c.images.empty())
        column.child(transcript::step_pictures(f, key, c));
    return column.take();
}

ui::AnyElement task_card(views::Frame& f, std::string const& key, steps::Call const& c)
{
    auto const& t = f.t;
    // Unfinished is tested before failure, so a waiting call is never labelled as stopped.
    // "Subagent stopped" covers every failed call, not just an aborted one.
    auto status = c.status == "running" || c.status == "pending" ? "Running subagent"
        : c.failed()                                             ? "Subagent stopped"
                                                                 : "Subagent";
    auto d = model::string_of(model::member(*c.input, "description"));
    std::string description(d && !blank(*d) ? *d : c.title);
    auto link = ui::div()
                    .id(f.state.ids + "subagent-link-" + key)
                    .min_w(ui::px(0))
                    .truncate()
                    .text_color(t.text)
                    .child(std::move(description));
    // Without a session id there is nothing to open, and the description stays plain text. The id
    // is copied into the command because the click comes after this frame, while the view only
    // borrows from the metadata.
    if (auto session = model::string_of(model::member(*c.metadata, "sessionId"));
        session && !session->empty()) {
        ui::Underline u;
        u.thickness = 1;
        u.color = t.text_muted;
        link.underline(u)
            .cursor(ui::CursorStyle::PointingHand)
            .hover_text(t.accent)
            .on_click(views::on_click(f.link, views::command(C::OpenSubagent { std::string(*session) })));
    }
    return style::card(t, 10)
        .flex_row()
        .items_center()
        .gap(ui::px(8))
        .px_(ui::px(16))
        .py(ui::px(10))
        .text_size(f.sz(14))
        .child(ui::div().flex_none().text_color(t.text_muted).child(status))
        .child(link.take())
        .take();
}

ui::AnyElement command_box(views::Frame& f, std::string const& key, std::string const& command)
{
    auto const& t = f.t;
    std::string shown(model::trim_end(command));
    // Tabs become four spaces before tokenising, because token offsets must index the very string
    // that is drawn. In "a\tb" the tab at 1 is replaced and the search resumes at 5, past the new
    // spaces.
    for (std::size_t at = shown.find('\t'); at != std::string::npos; at = shown.find('\t', at + 4))
        shown.replace(at, 1, "    ");
    // Indexed by the numeric value of TokenKind, so the order must follow the enum: Command, Word,
    // Number, Expansion, Operator, Comment. A new kind needs a colour here too, or the lookup
    // below reads past the end.
    ui::Hsla colors[]
        = { t.syntax_function, t.text, t.syntax_number, t.syntax_keyword, t.text_faint, t.syntax_comment };
    std::vector<steps::Span> spans;
    for (auto const& tok : steps::shell_tokens(shown))
        spans.push_back({ tok.start, tok.end, colors[static_cast<int>(tok.kind)] });
    auto runs = steps::colored_runs(shown.size(), spans, t.text, t);
    // With 20 px lines and 9 px of padding above and below, the 220 px limit shows about ten lines
    // before the box scrolls.
    auto inner = ui::div()
                     .id(f.state.ids + "cmd-scroll-" + key)
                     .max_h(ui::px(220))
                     .overflow_y_scroll()
                     .child(ui::div()
                                .relative()
                                .pl(ui::px(30))
                                .pr(ui::px(40))
                                .py(ui::px(9))
                                .child(ui::div()
                                           .absolute()
                                           .top(ui::px(9))
                                           .left(ui::px(13))
                                           .text_color(t.text_faint)
                                           .child("$"))
                                .child(select_::Selectable::styled(f.state.ids + "cmd-" + key + "-text",
                                    "transcript", shown, runs, t.selection)));
    // Given the original command, not the drawn one, so a copy keeps its tabs and trailing space.
    // The button is invisible until the group is hovered, and the group name must equal the one
    // set on the card below.
    auto copy = transcript::copy_button(f, f.state.ids + "copy-cmd-" + key, command)
                    .absolute()
                    .top(ui::px(5))
                    .right(ui::px(6))
                    .opacity(0)
                    .group_hover(f.state.ids + "cmd-" + key, [] {
                        ui::Decoration d;
                        d.opacity = 1;
                        return d;
                    }());
    return style::card(t, 8)
        .group(f.state.ids + "cmd-" + key)
        .flex_col()
        .relative()
        .font_family(std::string(t.fonts.mono))
        .text_size(f.sz(13))
        .line_height(ui::px(20))
        .child(scroll_box::wrap(
            f.state.ids + "cmd-scroll-" + key, std::move(inner), transcript::faded(t.text_muted, 0.45f))
                   .flex_col())
        .child(copy.take())
        .take();
}

// View (or hide) live output: the task's own output when the call runs as a task, else the
// output folded into the step.
ui::AnyElement live_toggle(Transcript& tr, views::Frame& f, std::string const& key,
    std::optional<tasks::Task> const& task, bool show_live)
{
    auto const& t = f.t;
    // Must be the same key that shell_layout() reads, or the toggle would change a state nobody
    // looks at.
    auto live_key = "live-" + key;
    auto toggle = ui::div()
                      .id(f.state.ids + "live-toggle-" + key)
                      .px_(ui::px(10))
                      .py(ui::px(3))
                      .rounded(7)
                      .bg(t.hover)
                      .text_color(t.text_muted)
                      .cursor(ui::CursorStyle::PointingHand)
                      .hover_text(t.text)
                      .child(!task && show_live ? "Hide live output" : "View live output");
    // With a task the click opens that task's output elsewhere, which is why the label then never
    // turns to "Hide".
    if (task)
        toggle.on_click(views::on_click(f.link, views::command(C::ViewTaskOutput { task->id })));
    else
        toggle.on_click(
            views::on_click(f.link, [&tr, live_key, show_live](Services&, ui::Window& w, RootCx&) {
                tr.set_step_open(live_key, !show_live);
                w.refresh();
            }));
    return toggle.take();
}

// Run in background, faint where the engine cannot move a command there.
ui::AnyElement background_button(views::Frame& f, std::string const& key, tasks::Task const& task)
{
    auto const& t = f.t;
    auto background = ui::div()
                          .id(f.state.ids + "background-" + key)
                          .px_(ui::px(6))
                          .py(ui::px(2))
                          .rounded(6)
                          .child("Run in background")
                          .on_click(views::on_click(
                              f.link, views::command(C::BackgroundTask { task.id }, Feedback::toast())));
    // An engine whose ability is not known yet has no value here and is shown like one that
    // cannot.
    if (f.services.catalogues().engine_backgrounds().value_or(false))
        background.text_color(t.text).cursor(ui::CursorStyle::PointingHand).hover_bg(t.hover);
    else
        background.text_color(t.text_faint)
            .tooltip(controls::tooltip(
                "This velquin engine can't move a running command to the background yet", t));
    return background.take();
}

// The task a shell step runs as: the task of the step's part, found by its message id and part index.
std::optional<tasks::Task> step_task(model::ViewModel const& vm, std::string_view key)
{
    // The last colon is used, so a message id may itself contain colons: "a:b:3" is message "a:b",
    // part 3. A key with no colon, or with nothing after it, has no task.
    auto colon = key.rfind(':');
    if (colon == std::string_view::npos || colon + 1 >= key.size())
        return std::nullopt;
    auto id = key.substr(0, colon);
    auto index_text = key.substr(colon + 1);
    // from_chars does not accept a leading plus sign, so one is dropped by hand: "+3" reads as 3.
    if (index_text.starts_with('+'))
        index_text.remove_prefix(1);
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
    // The number must use up the whole text: "3x" stops at the x and is refused, and so is an
    // index too large for size_t.
    if (index_text.empty() || ec != std::errc() || end != index_text.data() + index_text.size())
        return std::nullopt;
    auto find = [&](std::vector<model::Message> const& list) -> model::Message const* {
        for (auto const& m : list)
            if (m.id == id)
                return &m;
        return nullptr;
    };
    // The main transcript is searched before the split one, so an id present in both resolves to
    // the main one.
    auto const* message = find(vm.transcript());
    if (!message)
        message = find(vm.split().transcript);
    // The index is checked against part_ids, the list read next, and not against the message's
    // parts.
    if (!message || index >= message->part_ids.size())
        return std::nullopt;
    auto const& part_id = message->part_ids[index];
    for (auto const& task : vm.tasks())
        if (task.part_id == part_id)
            return task;
    return std::nullopt;
}

// A running command's line: how long it has run, and its controls.
ui::AnyElement live_header(
    Transcript& tr, views::Frame& f, std::string const& key, steps::Call const& c, bool show_live)
{
    std::string running = "Running";
    if (c.start) {
        // Times are in milliseconds, so 65500 elapsed becomes 65 seconds, the fraction dropped. A
        // start ahead of the clock is held at 0, because a negative value must not be converted to
        // an unsigned one.
        auto seconds = static_cast<std::uint64_t>(std::max(model::now_ms() - *c.start, 0.0) / 1000);
        running = "Running \u00b7 " + model::format_elapsed(seconds);
    }
    // Looked up once and shared, so the toggle and the background button speak of the same task.
    auto task = step_task(f.services.model(), key);
    auto controls
        = ui::div().flex_row().items_center().gap(ui::px(6)).child(live_toggle(tr, f, key, task, show_live));
    // Offered only while the task still runs in the foreground; a command without a task gets the
    // toggle alone.
    if (task && task->status == tasks::TaskStatus::running && !task->is_background)
        controls.child(background_button(f, key, *task));
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .text_size(f.sz(13))
        .child(ui::div().text_color(f.t.text_muted).child(std::move(running)))
        .child(controls.take())
        .take();
}

ui::AnyElement shell_layout(Transcript& tr, views::Frame& f, std::string const& key, steps::Call const& c)
{
    auto const& t = f.t;
    auto command_member = model::string_of(model::member(*c.input, "command"));
    // The title stands in when the input has no command or a blank one.
    std::string command(command_member && !blank(*command_member) ? *command_member : c.title);
    bool live = c.status == "running" || c.status == "pending";
    std::string_view raw = c.output;
    // The part's own output wins; the metadata copy is read only when that is empty.
    if (raw.empty())
        raw = model::text_of(model::member(*c.metadata, "output"));
    auto text = steps::clean_output(raw);
    auto live_key = "live-" + key;
    // Live output starts folded: a step never toggled has no stored state and counts as closed.
    bool show_live = tr.step_open(live_key).value_or(false);

    std::optional<ui::AnyElement> output;
    // A finished command shows its output whatever the toggle was left at; a live one only when
    // opened.
    if (!live || show_live)
        output = transcript::output_area(f, "out-" + key, text, false);
    // Reached when opened live output gave no area to draw, so the click has a visible effect. A
    // finished command without output gets no such line.
    if (!output && live && show_live)
        output = style::caption(t, 12.5f, style::Tone::faint).child("No output yet").take();

    // Built before the column but added after the output, so the running time and its controls sit
    // beneath the text.
    std::optional<ui::AnyElement> header;
    if (live)
        header = live_header(tr, f, key, c, show_live);
    auto column = ui::div().flex_col().gap(ui::px(10)).child(command_box(f, key, command));
    if (output)
        column.child(std::move(*output));
    if (header)
        column.child(std::move(*header));
    // exit_code() has a value only above 0, so a successful command ends without this line.
    if (auto exit = c.exit_code())
        column.child(style::error_row(t, 12.5f).child(base::text::fill("Exited with code {}", *exit)));
    return column.take();
}

}

namespace conversation {

std::optional<ui::AnyElement> Transcript::step_detail(
    views::Frame& f, std::string const& key, steps::Call const& c, std::string_view folder)
{
    auto kind = c.kind();
    // Comes before the failure check, so a read that returned pictures shows them under its path
    // even if it also counts as failed.
    if (!c.images.empty() && kind == steps::Kind::Read)
        return ui::div()
            .flex_col()
            .gap(ui::px(10))
            .child(style::caption(f.t, 13.5f).child(path_or_title(c)))
            .child(transcript::step_pictures(f, key, c))
            .take();
    // Shell steps are left out because a nonzero exit code already counts as failure, and their
    // layout must still show the command, its output and the exit line.
    if (c.failed() && kind != steps::Kind::Shell)
        return transcript::output_area(f, "err-" + key, steps::clean_output(c.output), true);
    // A call that names no file and has no title leaves both path and language empty.
    auto path = c.file(folder).value_or("");
    auto language = path.empty() ? std::string() : language_of(path);
    switch (kind) {
    case steps::Kind::Shell:
        return shell_layout(*this, f, key, c);
    case steps::Kind::Write:
    case steps::Kind::Edit:
        // A write over an existing file has Kind::Edit, but its input carries whole content
        // instead of a diff, so the tool name is tested as well.
        if (kind == steps::Kind::Write || c.tool == "write") {
            auto content = model::string_of(model::member(*c.input, "content"));
            std::vector<steps::CodeLine> lines;
            // Missing or blank content still draws the code box, with no lines in it. Otherwise
            // lines are numbered from 1 and all marked as added.
            if (content && !blank(*content)) {
                std::uint64_t n = 0;
                for (auto line : model::lines(*content))
                    lines.push_back({ ++n, std::string(line), steps::LineKind::Added });
            }
            return transcript::code_box(f, key, path, lines, language);
        } else {
            auto rows = steps::diff_rows(c);
            auto lines = steps::diff_lines(rows);
            // An edit that yields no diff lines falls back to the tool's output text.
            if (lines.empty())
                return transcript::output_area(f, "out-" + key, c.output, false);
            return transcript::code_box(f, key, path, lines, language);
        }
    case steps::Kind::Read: {
        std::vector<steps::CodeLine> lines;
        for (auto& [n, text] : steps::read_lines(c.output))
            lines.push_back({ n, std::move(text), steps::LineKind::Context });
        // Output in which read_lines() finds no numbered lines is shown as plain text instead of
        // an empty box.
        if (lines.empty())
            return transcript::output_area(f, "out-" + key, c.output, false);
        return transcript::code_box(f, key, path, lines, language);
    }
    case steps::Kind::Browser:
        return browser_layout(f, key, c);
    case steps::Kind::Task:
        return task_card(f, key, c);
    default:
        // Searches, listings, fetches, web searches, questions and unrecognised tools end here.
        // The result can be empty, and the step then has no detail to show.
        return transcript::output_area(f, "out-" + key, steps::clean_output(c.output), false);
    }
}

}
