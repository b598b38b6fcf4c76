// A run of tool calls drawn as steps: one call as a single row, several as a group whose header
// summarises them and folds open into a bordered box of rows; every row folds open into its
// detail; the finished subagents' reports follow the run. A row or group follows the transcript
// view until clicked; the click stores the opposite of what it showed.

#include <app/conversation/live.hpp>
#include <app/conversation/pictures.hpp>
#include <app/conversation/steps.hpp>
#include <app/conversation/transcript.hpp>

#include <app/frame/state.hpp>
#include <app/model/active_session.hpp>
#include <app/model/choices.hpp>
#include <app/model/viewmodel.hpp>
#include <app/widgets/style.hpp>

#include <base/text.hpp>

namespace {

using conversation::Transcript;

// The default for rows and groups nobody has clicked: step and group fall back on it when
// step_open has nothing for their key.
bool verbose(Services const& s)
{
    return s.choices().settings().user.transcript_view == settings::TranscriptView::verbose;
}

// `open` is the state the row was drawn with, so a click stores the opposite of what was on screen
// even when that came from a default. The handler holds the transcript by reference, so the
// transcript must outlive it.
views::Handler toggle(Transcript& tr, std::string key, bool open)
{
    return [&tr, key = std::move(key), open](Services&, ui::Window& w, RootCx&) {
        tr.set_step_open(key, !open);
        w.refresh();
    };
}

ui::AnyElement step_icon(steps::Call const& c, ui::Hsla color)
{
    return ui::div().flex_none().mr(ui::px(4)).child(icons::icon(steps::step_icon(c), color, 15)).take();
}

}

namespace conversation {

// Reached from tools when a run shows more than one entry. One pass over the entries gathers what
// the header needs; the rows are built through step only when the group is open.
ui::AnyElement Transcript::group(views::Frame& f, std::vector<steps::Entry> const& entries,
    std::string const& key, std::string_view folder)
{
    auto const& t = f.t;
    bool live = std::any_of(entries.begin(), entries.end(),
        [](auto const& e) { return e.call.status == "running" || e.call.status == "pending"; });
    // A stored click wins over both defaults. Without one, the group is open while a call runs or
    // waits and folds by itself once the last one ends, unless the view is verbose.
    bool open = step_open(key).value_or(live || verbose(f.services));
    std::uint64_t added = 0, removed = 0, failures = 0;
    bool all_browser = true;
    std::vector<browser_steps::Action> actions;
    for (auto const& e : entries) {
        // A failed call's lines stay out of the totals: an edit of +3 -1 beside a failed one of
        // +10 shows as +3 -1.
        if (!e.call.failed())
            if (auto d = steps::line_delta(e.call)) {
                added += d->first;
                removed += d->second;
            }
        // A stopped call does not count as a failure; step uses the same test for its danger
        // colour.
        failures += e.call.failed() && !e.call.stopped();
        all_browser = all_browser && e.call.kind() == steps::Kind::Browser;
        // The first call of another kind ends the gathering for the whole group. Actions collected
        // before it go unused, because the summary below also needs all_browser to hold.
        if (all_browser) {
            auto a = e.call.browser_actions();
            actions.insert(actions.end(), a.begin(), a.end());
        }
    }
    auto summary = all_browser && !actions.empty() ? browser_steps::group_summary(actions)
                                                   : steps::group_summary(entries, folder);
    auto header = steps::row(f.state.ids + "tools-" + key, t)
                      .child(ui::div().flex_none().mr(ui::px(4)).child(
                          icons::icon(steps::group_icon(entries), t.text_faint, 15)))
                      .child(ui::div().min_w(ui::px(0)).truncate().child(std::move(summary)));
    if (failures > 0)
        header.child(
            ui::div().flex_none().text_color(t.danger).child(base::text::fill("\u00b7 {} failed", failures)));
    if (auto d = steps::delta_label(added, removed, t))
        header.child(std::move(*d));
    header.child(steps::chevron(open, t));
    // Pictures go in the header only while the group is folded; once it is open, its rows show
    // their own.
    if (!open)
        if (auto thumbs = transcript::thumbnails(f, entries, 3))
            header.child(std::move(*thumbs));
    header.on_click(views::on_click(f.link, toggle(*this, key, open)));
    auto column = ui::div().flex_col().child(header.take());
    if (open) {
        auto body = style::card(t, 10).flex_col().mt(ui::px(4));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto row = step(f, entries[i].key, entries[i].call, folder, true);
            // The border is on top of every row but the first, so three rows get two dividing
            // lines and the card's own edge is not doubled.
            if (i == 0)
                body.child(std::move(row));
            else
                body.child(ui::div().flex_col().border_t(1).border_color(t.border).child(std::move(row)));
        }
        column.child(body.take());
    }
    return column.take();
}

std::optional<StepPlace> live_call(model::ViewModel const& vm)
{
    auto const& id = vm.active_session_id();
    // The empty checks here and below must come before back() and the size() - 1 in the result.
    if (!id || !vm.is_running(*id) || vm.transcript().empty())
        return std::nullopt;
    auto const& last = vm.transcript().back();
    if (last.parts.empty())
        return std::nullopt;
    auto call = steps::Call::of(last.parts.back());
    if (!call || last.role != "assistant" || (call->status != "running" && call->status != "pending"))
        return std::nullopt;
    // Zero-based message and part indexes: with 5 messages, the last holding 3 parts, this is {4,
    // 2}.
    return std::pair { vm.transcript().size() - 1, last.parts.size() - 1 };
}

std::string steps_folder(Services const& s)
{
    return base::text::lossy_utf8(s.project_dir());
}

// Recomputed only when the transcript revision or the project folder changes. The returned
// reference points into the cache, so it must not be kept past a later call, which may replace the
// list.
std::vector<std::string> const& Transcript::created_files(Services const& s)
{
    auto folder = steps_folder(s);
    auto revision = s.active_session().transcript_revision();
    if (m_created && m_created->revision == revision && m_created->folder == folder)
        return m_created->files;
    std::vector<std::string> files;
    for (auto& c : steps::turn_file_changes(s.active_session().transcript(), folder))
        if (c.created)
            files.push_back(std::move(c.path));
    m_created = Created { revision, std::move(folder), std::move(files) };
    return m_created->files;
}

// An empty result means never clicked, which differs from a stored false: that one keeps a row
// folded even where the default would open it.
std::optional<bool> Transcript::step_open(std::string_view key) const
{
    auto at = m_expanded_steps.find(key);
    return at == m_expanded_steps.end() ? std::nullopt : std::optional(at->second);
}

// Puts every step and group back on its default.
void Transcript::forget_opened()
{
    m_expanded_steps.clear();
    m_expanded_thinking.clear();
}

ui::AnyElement Transcript::tools(views::Frame& f, std::span<model::Message const> messages,
    std::optional<StepPlace> live, std::span<StepPlace const> run)
{
    auto folder = steps_folder(f.services);
    auto entries = steps::shown_entries(messages, run, live);
    // The test on `run` also protects run[0] below. An empty element stands for nothing to show.
    if (entries.empty() || run.empty())
        return ui::div().take();
    // Built from the run's first place, so it stays the same while calls are added at the end:
    // message "m1" and part 2 give "m1:g2". A clicked group therefore keeps its state as the run
    // grows.
    auto key = base::text::fill("{}:g{}", messages[run[0].first].id, run[0].second);
    // A lone call uses its entry's key, and group passes the same key to step, so a row opened
    // alone is still open inside the group once a second call joins.
    auto top = entries.size() == 1 ? step(f, entries[0].key, entries[0].call, folder, false)
                                   : group(f, entries, key, folder);
    auto column = ui::div().flex_col().gap(ui::px(12)).child(std::move(top));
    for (auto const& e : entries)
        if (auto report = subagent_report(f, e.key, e.call))
            column.child(std::move(*report));
    return column.take();
}

ui::AnyElement Transcript::step(
    views::Frame& f, std::string const& key, steps::Call const& call, std::string_view folder, bool in_group)
{
    auto const& t = f.t;
    auto kind = call.kind();
    // Subagent tasks start open in either view; the rest start folded unless the view is verbose.
    bool open = step_open(key).value_or(verbose(f.services) || kind == steps::Kind::Task);
    // A running or waiting call without output has nothing to unfold yet, so it gets no chevron
    // and no click. Shell and task calls are exempt and open at once.
    bool expandable = kind == steps::Kind::Shell || kind == steps::Kind::Task
        || !((call.status == "running" || call.status == "pending") && call.output.empty());
    bool failed = call.failed() && !call.stopped();
    auto title = steps::step_title(call, folder);

    auto row = steps::row(f.state.ids + "tool-" + key, t);
    // Undoes the margin and rounding set by steps::row, so that the row's hover colour fills the
    // card from edge to edge.
    if (in_group)
        row.ml(ui::px(0)).px_(ui::px(12)).min_h(ui::px(34)).rounded(0);
    row.child(step_icon(call, failed ? t.danger : t.text_faint));
    if (title.label)
        row.child(ui::div().flex_none().text_color(failed ? t.danger : t.text_muted).child(*title.label));
    auto text = ui::div().min_w(ui::px(0)).truncate().text_color(failed ? t.danger
            : title.label                                               ? t.text
                                                                        : t.text_muted);
    if (title.monospace)
        text.font_family(std::string(t.fonts.mono)).text_size(f.sz(13));
    row.child(text.child(std::move(title.text)).take());
    if (!failed)
        if (auto d = steps::line_delta(call))
            if (auto label = steps::delta_label(d->first, d->second, t))
                row.child(std::move(*label));
    if (auto state = steps::tool_state(call, t))
        row.child(std::move(*state));
    if (expandable)
        row.child(steps::chevron(open, t));
    if (!open)
        if (auto thumbs = transcript::thumbnails(f, call, key, 3))
            row.child(std::move(*thumbs));
    if (expandable)
        row.on_click(views::on_click(f.link, toggle(*this, key, open)));
    else
        row.cursor(ui::CursorStyle::Arrow);
    auto column = ui::div().flex_col().child(row.take());
    // An open row may still have no detail; then the row stands alone, without an empty box under
    // it.
    if (open)
        if (auto detail = step_detail(f, key, call, folder)) {
            auto box = ui::div().flex_col().gap(ui::px(10));
            if (in_group)
                box.px_(ui::px(12)).pb(ui::px(12));
            else
                box.mt(ui::px(6));
            column.child(box.child(std::move(*detail)).take());
        }
    return column.take();
}

}
