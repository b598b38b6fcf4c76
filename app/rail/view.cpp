// The session rail: its frame and its sections, Environment, Context (how the context window
// splits, the auto-compaction line and the Compact button), Connectors and Changes. It only
// reads state; its rows are shortcuts into the fuller views.

#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/rail/context_ring.hpp>
#include <app/rail/numbers.hpp>
#include <app/rail/rail.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/style.hpp>

#include <base/file.hpp>
#include <base/text.hpp>

#include <app/model/active_copies.hpp>
#include <app/model/active_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/resize.hpp>
#include <app/model/review.hpp>
#include <app/model/session_list.hpp>

#include <ui/text_element.hpp>

#include <cmath>
#include <cstdlib>

namespace rail {

using views::command;
using views::control;
using views::Frame;
using Cmd = model::Command;

namespace {

    // Every row and button of the rail hands this same value to control().
    constexpr std::uint32_t rail_order = 400;

    // Scales the colour's own opacity rather than replacing it: 0.5 scaled by 0.6 gives 0.3. The
    // colour is taken by value, so the theme's stays unchanged.
    ui::Hsla alpha(ui::Hsla c, float k)
    {
        c.a *= k;
        return c;
    }

    // A pressable row: 32 high, hover background, pointing hand.
    ui::Div row_el(std::string id, theme::Theme const& t)
    {
        // The side padding of 6 and the margin of -6 cancel out: the hover background reaches 6
        // pixels past the text on both sides, while the content stays aligned with the plain rows.
        return ui::div()
            .id(std::move(id))
            .flex_row()
            .items_center()
            .gap(ui::px(10))
            .h(ui::px(32))
            .px_(ui::px(6))
            .mx(ui::px(-6))
            .rounded(6)
            .cursor(ui::CursorStyle::PointingHand)
            .hover_bg(t.hover);
    }

    // Same height and gap as a pressable row, but with no id, hover or pointer, so fixed
    // information lines up with the rows around it without looking pressable.
    ui::Div plain_row()
    {
        return ui::div().flex_row().items_center().gap(ui::px(10)).h(ui::px(32));
    }

    // Only the shell: the caller adds the text size and label, then wraps it in control() to give
    // it a press handler.
    ui::Div pill_button(std::string id, theme::Theme const& t)
    {
        return ui::div()
            .id(std::move(id))
            .px_(ui::px(10))
            .py(ui::px(4))
            .border(1)
            .border_color(t.border_strong)
            .rounded(7)
            .cursor(ui::CursorStyle::PointingHand)
            .hover_bg(t.hover);
    }

    // The chip and the value keep their width; the label takes the rest. Its minimum width of 0
    // lets it shrink below its text and be truncated instead of pushing the value out.
    ui::AnyElement legend(Frame& f, std::string label, std::string value, ui::Hsla chip)
    {
        return ui::div()
            .flex_row()
            .items_center()
            .gap(ui::px(8))
            .h(ui::px(24))
            .text_size(f.sz(13))
            .child(ui::div().flex_none().size(ui::px(8)).rounded(2).bg(chip))
            .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(ui::text(std::move(label))))
            .child(ui::div().flex_none().text_color(f.t.text_muted).child(ui::text(std::move(value))))
            .take();
    }

    // A zero side is left out, so a file with only additions shows no "0" for removals, and with
    // both at zero the row is empty.
    ui::AnyElement counts(Frame& f, std::uint64_t added, std::uint64_t removed)
    {
        auto row = ui::div().flex_row().flex_none().items_center().gap(ui::px(6)).text_size(f.sz(12.5f));
        if (added)
            row.child(ui::div().text_color(f.t.success_text).child(ui::text("+" + std::to_string(added))));
        // U+2212 is the real minus sign, used in place of the hyphen to pair with the plus.
        if (removed)
            row.child(
                ui::div().text_color(f.t.danger_text).child(ui::text("\u2212" + std::to_string(removed))));
        return row.take();
    }

    ui::Div heading(Frame& f, std::string text)
    {
        return ui::div()
            .flex_row()
            .items_center()
            .h(ui::px(30))
            .text_size(f.sz(13.5f))
            .font_weight(500)
            .text_color(f.t.text)
            .child(ui::text(std::move(text)));
    }

    // Carries its own margins of 10 above and below. Render adds one before an optional section
    // only when that section exists, so no two lines meet.
    ui::AnyElement divider(Frame& f)
    {
        return ui::div().h(ui::px(1)).my(ui::px(10)).bg(alpha(f.t.border_strong, 0.6f)).take();
    }

    // The project folder, its parent, and a press to choose another.
    ui::AnyElement folder_row(Frame& f, std::string const& folder)
    {
        auto const& t = f.t;
        // When no home folder is known, an empty text goes to parent_text, which then leaves the
        // parent unabbreviated.
        auto home = base::home_folder();
        auto name = rail::file_name(folder);
        // The folder's name keeps its full width and the faint parent path gives way when space is
        // short. The tooltip has the whole path for that case.
        auto row
            = row_el("rail-folder", t)
                  .tooltip(controls::tooltip(base::text::lossy_utf8(folder), t))
                  .child(icons::icon(icons::Icon::Folder, t.text_muted, 16))
                  .child(ui::div().flex_none().child(ui::text(name)))
                  .child(
                      ui::div()
                          .flex_1()
                          .min_w(ui::px(0))
                          .truncate()
                          .text_color(t.text_faint)
                          .child(ui::text(rail::parent_text(folder, home ? home->native() : std::string()))));
        return control(std::move(row), f, "rail-folder", "button", "Folder " + name + "; choose another",
            rail_order, [](Services& s, ui::Window& w, RootCx& cx) { s.open_folder(w, cx); });
    }

    // The branch, "Worktree" for a session in one, and "Uncommitted".
    ui::AnyElement branch_row(Frame& f, git::GitState const& git)
    {
        auto const& t = f.t;
        // An empty branch name is shown as "detached". A long one shrinks and is truncated,
        // leaving room for the marks after it.
        auto branch = plain_row()
                          .child(icons::icon(icons::Icon::GitBranch, t.text_muted, 16))
                          .child(ui::div().flex_shrink().min_w(ui::px(0)).truncate().child(
                              ui::text(git.branch.empty() ? std::string("detached") : git.branch)));
        // Needs an active session, a row for it in the session list and a worktree text that is
        // not empty; if one is missing, the mark is left out.
        if (f.services.active_session().active_session_id())
            if (auto const* row
                = f.services.session_list().row(*f.services.active_session().active_session_id());
                row && row->worktree && !row->worktree->empty())
                branch.child(ui::div().flex_none().text_color(t.text_faint).child("Worktree"));
        // The automatic left margin takes up the spare width and pushes the caption to the row's
        // right end.
        if (git.dirty)
            branch.child(style::caption(t, 12.5f, style::Tone::faint)
                             .flex_none()
                             .ml(ui::auto_())
                             .child("Uncommitted"));
        return branch.take();
    }

    // A row that opens something, with its name and a faint value at its end.
    ui::AnyElement open_row(Frame& f, std::string const& id, icons::Icon icon, std::string name,
        std::string value, std::string label, views::Handler handler)
    {
        // The same id names the element and its control, so callers must pass one that is unique
        // within the rail.
        auto row = row_el(id, f.t)
                       .child(icons::icon(icon, f.t.text_muted, 16))
                       .child(ui::div().flex_1().child(std::move(name)))
                       .child(style::caption(f.t, 12.5f, style::Tone::faint).child(ui::text(value)));
        return control(std::move(row), f, id, "button", std::move(label), rail_order, std::move(handler));
    }

    // Remote Control with its switch.
    ui::AnyElement remote_row(Frame& f)
    {
        auto const& t = f.t;
        // The switch shows whether a remote is paired, not whether the overlay is open. Pressing
        // the row only opens or closes the overlay, so the switch moves when the pairing changes.
        bool enrolled = f.services.remote_paired();
        auto remote = row_el("rail-remote", t)
                          .child(icons::icon(icons::Icon::Monitor, t.text_muted, 16))
                          .child(ui::div().flex_1().child("Remote Control"))
                          .child(controls::switch_(enrolled, t));
        return control(std::move(remote), f, "rail-remote", "button", "Remote Control", rail_order,
            [](Services& s, ui::Window& w, RootCx& cx) {
                // The overlay is looked up at the press, not when the row was drawn, so the choice
                // between opening and closing fits the current state.
                s.dispatch(
                    s.overlay_shown(Overlay::remote) ? Cmd(Cmd::CloseRemote {}) : Cmd(Cmd::OpenRemote {}),
                    Feedback::silent(), w, cx);
            });
    }

    ui::AnyElement environment(Frame& f, bool git_current)
    {
        auto const& m = f.services.catalogues();
        auto folder = f.services.project_dir();
        auto const& loaded = f.services.rail_info();
        // Data loaded for another folder counts as none: after a project switch the Instructions
        // row disappears and Memory shows "…" until the new answer is accepted.
        auto const* info = loaded && same_path(loaded->folder, folder) ? &*loaded : nullptr;
        auto col = ui::div().flex_col().child(heading(f, "Environment"));
        col.child(
            plain_row().child(icons::icon(icons::Icon::Laptop, f.t.text_muted, 16)).child("This computer"));
        col.child(folder_row(f, folder));
        // git_current guards against showing the branch of a previous folder while the view
        // model's git status has not caught up.
        if (m.git() && git_current)
            col.child(branch_row(f, *m.git()));
        if (info && info->instructions) {
            // instructions_in gives a bare file name, not a path; the same text serves as the
            // row's value, its spoken label and the file to open.
            auto file = *info->instructions;
            col.child(open_row(f, "rail-instructions", icons::Icon::BookOpen, "Instructions", file,
                "Open the instructions, " + file, command(Cmd::OpenFile { file, 1 })));
        }
        col.child(open_row(f, "rail-memory", icons::Icon::Lightbulb, "Memory", memory_value(info),
            "Open memory", command(Cmd::OpenMemory {})));
        col.child(remote_row(f));
        return col.take();
    }

    // "Context", the chevron, the percentage used and its small bar; a press shows or hides the
    // section.
    ui::AnyElement context_header(Frame& f, bool open, views::Handler toggle, Context const& c, ui::Hsla use,
        std::string const& percent_text)
    {
        auto const& t = f.t;
        // The width is relative to the 28-pixel track further down, so 75 % fills 21 pixels. The
        // track hides its overflow, which keeps the fill inside the rounded ends.
        auto bar_fill
            = ui::div().h_full().rounded_full().bg(use).w(ui::percent(std::clamp(c.percent, 0.0f, 100.0f)));
        auto header = row_el("rail-context", t)
                          .child("Context")
                          .child(icons::icon(
                              open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, t.text_muted, 13))
                          .child(ui::div()
                                     .ml(ui::auto_())
                                     .flex_row()
                                     .items_center()
                                     .gap(ui::px(8))
                                     .child(style::caption(t, 13).child(ui::text(percent_text)))
                                     .child(ui::div()
                                                .w(ui::px(28))
                                                .h(ui::px(6))
                                                .rounded_full()
                                                .bg(t.border_strong)
                                                .overflow_hidden()
                                                .child(std::move(bar_fill))));
        return control(std::move(header), f, "rail-context", "button", "Show or hide context", rail_order,
            std::move(toggle));
    }

    // The window's split: messages, system and tools, the compaction buffer.
    ui::AnyElement split_bar(Frame& f, Context const& c)
    {
        auto const& t = f.t;
        // An empty window would make the shares divide by zero; 1 stands in for it.
        float d = c.window > 0 ? static_cast<float>(c.window) : 1;
        // Each drawn part gets at least 0.4 % of the bar so it stays visible: 100 tokens of 200000
        // would be 0.05 %. The parts can therefore add up to slightly more than their true share,
        // and the bar clips what runs over.
        auto share
            = [&](std::uint64_t v) { return ui::percent(std::max(static_cast<float>(v) / d, 0.004f) * 100); };
        // Free space has no segment of its own: it is the bar's background left uncovered, which
        // is why its legend uses the same border_strong colour.
        auto bar = ui::div()
                       .flex_row()
                       .h(ui::px(8))
                       .mt(ui::px(10))
                       .rounded_full()
                       .overflow_hidden()
                       .bg(t.border_strong);
        if (c.messages > 0)
            bar.child(ui::div().h_full().w(share(c.messages)).bg(t.accent));
        // The same test as system > 0, since system is used minus the capped estimate.
        if (c.estimate < c.used)
            bar.child(ui::div().h_full().w(share(c.system)).bg(t.syntax_keyword));
        if (c.buffer > 0)
            bar.child(ui::div().h_full().w(share(c.buffer)).bg(alpha(t.text_faint, 0.6f)));
        return bar.take();
    }

    // Chip colours must match the segments of split_bar, the buffer's reduced opacity included.
    // Messages, system and free space are listed even at zero; the buffer only when it has a
    // segment.
    ui::AnyElement legends(Frame& f, Context const& c)
    {
        auto const& t = f.t;
        auto col = ui::div().flex_col().mt(ui::px(8));
        // The "≈" marks the two figures that rest on the estimate; the others follow from the used
        // tokens, the limit and the setting.
        col.child(legend(f, "Messages", "≈ " + context_ring::format_tokens(c.messages), t.accent));
        col.child(legend(f, "System, tools, instructions", "≈ " + context_ring::format_tokens(c.system),
            t.syntax_keyword));
        if (c.buffer > 0)
            col.child(legend(
                f, "Autocompact buffer", context_ring::format_tokens(c.buffer), alpha(t.text_faint, 0.6f)));
        col.child(legend(f, "Free space", context_ring::format_tokens(c.free), t.border_strong));
        return col.take();
    }

    // What is left (until auto-compaction, or free) and Compact session.
    ui::AnyElement context_foot(Frame& f, std::optional<std::string> const& compacting, Context const& c)
    {
        auto const& m = f.services.active_session();
        auto const& t = f.t;
        // With a threshold, the distance to it matters more than the free space: at 150000 used
        // and a threshold of 180000 this reads "30K until auto-compact". Without one, the rest of
        // the window is shown.
        auto left = c.threshold
            ? context_ring::format_tokens(c.until) + " until auto-compact"
            : context_ring::format_tokens(c.window - std::min(c.window, c.used)) + " free";
        auto foot = ui::div()
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .gap(ui::px(8))
                        .mt(ui::px(12))
                        .child(style::caption(t, 12.5f).child(ui::text(left)));
        // An unused context or a missing session leaves nothing to compact, so there is no button
        // at all.
        if (m.active_session_id() && c.used > 0) {
            // True only for the session being compacted; another session's button keeps its normal
            // label. The label is all that changes here, and Rail::compact is what refuses a
            // second run.
            bool busy = compacting == m.active_session_id();
            auto button = pill_button("rail-compact", t)
                              .text_size(f.sz(12.5f))
                              .child(busy ? "Compacting…" : "Compact session");
            foot.child(control(std::move(button), f, "rail-compact", "button", "Compact session", rail_order,
                command(Cmd::CompactSession {})));
        }
        return foot.take();
    }

}

// How the context window splits, its auto-compaction line and Compact session, under a header that
// shows or hides them; opening it reads the folder again.
ui::AnyElement Rail::context(Frame& f)
{
    auto const& t = f.t;
    auto const& usage = f.services.active_copies().usage();
    // Null until a load has been accepted; context_of then sets no threshold and auto_line says
    // just "Auto-compact".
    auto const* setting = m_info ? &m_info->auto_ : nullptr;
    // The estimate walks the whole transcript and shows only in the open section; the header's
    // figures come from the used tokens alone.
    auto estimate = m_context_open ? message_estimate(f.services.active_session().transcript()) : 0;
    // With the section closed the estimate is 0, so messages and system are not meaningful in c.
    // Only the percentage is read in that state, and it does not depend on the estimate.
    auto c = context_of(usage.context_tokens, usage.context_limit, setting, estimate);
    ui::Hsla use = c.window > 0 ? context_ring::usage_color(t, c.percent) : t.accent;
    // Rounded for display only; the colour uses the exact figure, so 79.6 reads "80%" while still
    // in the accent colour.
    auto percent_text = std::to_string(static_cast<long>(std::lround(c.percent))) + "%";
    auto col = ui::div().flex_col();
    // The handler keeps a pointer to this Rail, which must therefore outlive the elements drawn
    // from it.
    auto toggle = [this](Services& s, ui::Window& w, RootCx& cx) {
        m_context_open = !m_context_open;
        // Forgetting the folder makes the next Rail::publish start a load, which the publish call
        // below sets off without waiting for another event. m_info is kept, so the old figures
        // stay up until the answer comes. Closing loads nothing.
        if (m_context_open)
            m_folder.reset();
        s.publish(w, cx);
    };
    col.child(context_header(f, m_context_open, toggle, c, use, percent_text));
    // Everything below needs the estimate, which was skipped for a closed section.
    if (!m_context_open)
        return col.take();
    col.child(split_bar(f, c));
    col.child(
        ui::div()
            .flex_row()
            .items_baseline()
            .justify_between()
            .mt(ui::px(8))
            .child(ui::div().text_size(f.sz(20)).font_weight(500).child(ui::text(percent_text + " used")))
            .child(style::caption(t, 13).child(ui::text(
                context_ring::format_tokens(c.used) + " / " + context_ring::format_tokens(c.window)))));
    col.child(style::caption(t, 12.5f).mt(ui::px(8)).child(ui::text(auto_line(setting, c.threshold))));
    col.child(legends(f, c));
    col.child(style::caption(t, 11.5f, style::Tone::faint)
                  .mt(ui::px(4))
                  .child("≈ estimated from the conversation's size"));
    col.child(context_foot(f, m_compacting, c));
    return col.take();
}

namespace {

    ui::AnyElement connectors_row(Frame& f)
    {
        auto const& t = f.t;
        // Until the servers have answered the text is "…", but a server already known to be broken
        // still turns it to the strong colour.
        auto count = connectors(f.services.mcp_servers(), f.services.mcp_answered());
        auto row = row_el("rail-connectors", t)
                       .child("Connectors")
                       .child(icons::icon(icons::Icon::ChevronRight, t.text_muted, 13))
                       .child(ui::div()
                                  .ml(ui::auto_())
                                  .text_size(f.sz(13))
                                  .text_color(count.strong ? t.text : t.text_muted)
                                  .child(ui::text(count.text)));
        return control(std::move(row), f, "rail-connectors", "button", "Connectors", rail_order,
            [](Services& s, ui::Window& w, RootCx& cx) {
                // Like the Remote Control row, this decides at the press whether to open or close.
                s.dispatch(s.overlays().is_open(Overlay::mcp) ? Cmd(Cmd::CloseMcp {}) : Cmd(Cmd::OpenMcp {}),
                    Feedback::silent(), w, cx);
            });
    }

    std::optional<ui::AnyElement> changes(Frame& f)
    {
        auto const& t = f.t;
        // Points into the review's diff instead of copying the entries. The pointers serve only
        // while this column is built; the press handlers do not capture them.
        std::vector<diff::DiffFile const*> files;
        for (auto const& file : f.services.review().diff().files)
            if (!engine_path(file.path))
                files.push_back(&file);
        // Returning nothing, rather than an empty column, lets render leave out the divider too.
        // This also happens when all changed files lie in the engine's folder.
        if (files.empty())
            return std::nullopt;
        // The totals cover every listed file, including those past the six rows shown, so they can
        // exceed the sum of the visible rows.
        std::uint64_t added = 0, removed = 0;
        for (auto const* file : files) {
            added += file->additions;
            removed += file->deletions;
        }
        auto col = ui::div().flex_col();
        col.child(plain_row()
                      .child(ui::div().flex_1().font_weight(500).child("Changes"))
                      .child(counts(f, added, removed)));
        for (std::size_t i = 0; i < files.size() && i < 6; ++i) {
            auto name = file_name(files[i]->path);
            // The id uses the index because two files in different folders can share a name; the
            // tooltip's full path tells them apart.
            auto row = row_el("rail-change-" + std::to_string(i), t)
                           .tooltip(controls::tooltip(files[i]->path, t))
                           .child(icons::icon(icons::Icon::FileText, t.text_muted, 15))
                           .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(ui::text(name)))
                           .child(counts(f, files[i]->additions, files[i]->deletions));
            col.child(control(std::move(row), f, "rail-change-" + std::to_string(i), "button",
                "Review " + name, rail_order, command(Cmd::OpenPane { model::Pane::diff })));
        }
        // Nine files give six rows and "and 3 more". The limit of 6 appears in the loop and twice
        // here, so all three must change together.
        if (files.size() > 6)
            col.child(style::caption(t, 12.5f, style::Tone::faint)
                          .py(ui::px(4))
                          .child(ui::text("and " + std::to_string(files.size() - 6) + " more")));
        // The wording depends on whether there is a git status; either way the press opens the
        // diff pane, and nothing is committed from here.
        auto text
            = f.services.catalogues().git() ? std::string("Commit changes") : std::string("Review changes");
        col.child(ui::div().flex_row().mt(ui::px(8)).child(
            control(pill_button("rail-commit", t).text_size(f.sz(12.5f)).child(ui::text(text)), f,
                "rail-commit", "button", text, rail_order, command(Cmd::OpenPane { model::Pane::diff }))));
        return col.take();
    }

    // What the session wrote whole: the files its turns created, in the order they first appear.
    std::optional<ui::AnyElement> outputs(Frame& f, std::vector<std::string> const& created)
    {
        auto const& t = f.t;
        // Views into the caller's list, which render keeps alive while this column is built.
        std::vector<std::string_view> files;
        for (auto const& path : created)
            if (!engine_path(path))
                files.push_back(path);
        if (files.empty())
            return std::nullopt;
        auto col = ui::div().flex_col();
        col.child(ui::div()
                      .flex_row()
                      .items_center()
                      .h(ui::px(30))
                      .text_size(f.sz(13.5f))
                      .font_weight(500)
                      .text_color(t.text)
                      .child("Outputs"));
        // At most 20 rows are drawn, and unlike Changes no line tells how many were left out.
        for (std::size_t i = 0; i < files.size() && i < 20; ++i) {
            auto id = "rail-output-" + std::to_string(i);
            auto name = file_name(files[i]);
            auto row = row_el(id, t)
                           .tooltip(controls::tooltip(std::string(files[i]), t))
                           .child(icons::icon(icons::Icon::CodeXml, t.text_muted, 16))
                           .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(ui::text(name)));
            // The path is copied into the command, because the handler runs after this function's
            // views are gone.
            col.child(control(std::move(row), f, id, "button", "Open " + name, rail_order,
                command(Cmd::OpenFile { std::string(files[i]), 1 })));
        }
        return col.take();
    }

}

ui::AnyElement Rail::render(Frame& f, Around around)
{
    // The width comes from the resize state rather than the content, so long names truncate
    // instead of widening the rail.
    float width = views::shown_width(f.services, resize::Resizing::rail());
    auto body = ui::div()
                    .id("session-rail-body")
                    .flex_col()
                    .size_full()
                    .overflow_y_scroll()
                    .pt(ui::px(14))
                    .pr(ui::px(16))
                    .pb(ui::px(16))
                    .pl(ui::px(16))
                    .text_size(f.sz(14))
                    .text_color(f.t.text)
                    .child(environment(f, around.git_current))
                    .child(divider(f))
                    .child(context(f))
                    .child(divider(f))
                    .child(connectors_row(f));
    // Each optional section brings its own divider, so an absent one leaves no stray line at the
    // end of the column.
    if (auto c = changes(f))
        body.child(divider(f)).child(std::move(*c));
    if (auto o = outputs(f, around.created))
        body.child(divider(f)).child(std::move(*o));
    // The edge handle is a child of this outer box, beside the scrolling body and not in it, so it
    // stays put while the sections scroll. The box does not flex, which keeps its set width when
    // the conversation beside it needs room.
    auto rail_el = ui::div()
                       .id("session-rail")
                       .relative()
                       .flex_col()
                       .flex_none()
                       .w(ui::px(width))
                       .h_full()
                       .bg(f.t.bg)
                       .border_l(1)
                       .border_color(alpha(f.t.border_strong, 0.8f))
                       .child(std::move(body))
                       .child(std::move(around.edge));
    return rail_el.take();
}

}
