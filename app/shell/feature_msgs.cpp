// The dispatcher of the messages that hand their payload to a feature: side panes, files, the
// terminal, changes, the composer's attachments and mentions, MCP servers, plugins, projects and
// the features that land later, which answer a waiting caller with an error naming them.

#include <app/changes/git.hpp>
#include <app/devtools/server.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/review.hpp>
#include <app/model/session_list.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/dispatch.hpp>
#include <app/update/event.hpp>
#include <app/views/devtools_tabs.hpp>

#include <base/text.hpp>

#include <ui/executor.hpp>
#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>
#include <cstdio>

// Side panes, rail and memory: results of jobs that only the side panes start.
bool Dispatch::operator()(Msg::Rail& m)
{
    r.rail.loaded(r, std::move(m.info));
    return true;
}

bool Dispatch::operator()(Msg::MemoryHits& m)
{
    auto const* rules = rail::standing_rules(r.rail.info());
    r.memory.hits(r, m.search, std::move(m.result), rules ? rules->size() : 0);
    return true;
}

bool Dispatch::operator()(Msg::MemoryForgot& m)
{
    // The rail's overview of the engine's memory is loaded again.
    if (r.memory.forgot(r, m.text, m.dry_run, std::move(m.result), w, cx))
        r.rail.reload();
    return true;
}

bool Dispatch::operator()(Msg::Compacted& m)
{
    r.rail.compacted(r, m.session_id, std::move(m.error), w, cx);
    return true;
}

// Background tasks

bool Dispatch::operator()(Msg::Backgrounded& m)
{
    if (m.error)
        r.show_toast(base::Error("Could not move it to the background", std::move(*m.error)).text(), w, cx);
    return true;
}

bool Dispatch::operator()(Msg::TaskOutput& m)
{
    r.tasks.output_read(m.task_id, std::move(m.result));
    return true;
}

// Schedules: the next runs the file had lost, found after start.
bool Dispatch::operator()(Msg::RunsFound& m)
{
    return r.schedules.runs_found(r, m.runs);
}

// Terminal: output of a replaced shell is dropped; the active one's repaints the pane, at once or,
// in a flood, once its gap has passed.
namespace {

ui::Task<void> repaint_terminal(ui::WindowHandle window, ui::Duration after)
{
    co_await ui::timer(after);
    (void)window.update_root<Root>([](Root& r, ui::Window& w, RootCx& cx) {
        r.terminals.repainted(cx.app().executor().now());
        w.refresh();
        cx.notify();
    });
}

}

bool Dispatch::operator()(Msg::TerminalOutput& m)
{
    if (!r.terminals.output(r, m))
        return false;
    r.mark_snapshot_stale();
    auto after = r.terminals.repaint_after(cx.app().executor().now(), w.last_timings().total());
    if (after && *after == ui::Duration::zero()) {
        w.refresh();
        cx.notify();
    } else if (after) {
        cx.spawn(repaint_terminal(w.handle(), *after)).detach();
    }
    return false;
}

// File pane

bool Dispatch::operator()(Msg::FileLoaded& m)
{
    return r.files.file_loaded(r, m);
}

bool Dispatch::operator()(Msg::FileMedia& m)
{
    return r.files.file_media(r, m);
}

bool Dispatch::operator()(Msg::PictureDecoded&)
{
    w.refresh();
    return true;
}

// Changes

bool Dispatch::operator()(Msg::Diff& m)
{
    r.changes.diff_loaded();
    if (m.result) {
        r.model().set_diff(m.session_id, std::move(*m.result));
    } else {
        std::fprintf(stderr, "cannot load the session's changes: %s\n", m.result.error().text().c_str());
        auto it = r.review().diffs().find(m.session_id);
        r.model().set_diff(
            m.session_id, it != r.review().diffs().end() ? it->second : std::vector<diff::DiffFile> {});
    }
    return true;
}

bool Dispatch::operator()(Msg::Git& m)
{
    if (!m.done)
        return false;
    r.changes.git_done(r, std::move(*m.done), w, cx);
    return false;
}

// Composer

bool Dispatch::operator()(Msg::FileSuggestions& m)
{
    r.composer_record().set_file_results(m.query, std::move(m.paths));
    return true;
}

bool Dispatch::operator()(Msg::Attached& m)
{
    auto& vm = r.model();
    if (!m.result) {
        auto text = m.result.error().text();
        r.show_toast(text, w, cx);
        answer(m.reply, err(text));
        return true;
    }
    if (m.session_id && vm.active_session_id() != *m.session_id) {
        vm.attach_to_draft(*m.session_id, std::move(*m.result));
    } else if (m.session_id || !vm.active_session_id()) {
        vm.add_attachment(std::move(*m.result));
    } else {
        // Asked for with no session, and a session is active now: the file would land in the wrong
        // conversation.
        constexpr char const* text = "the session changed before the file was attached";
        r.show_toast(text, w, cx);
        answer(m.reply, err(text));
        return true;
    }
    answer(m.reply, ok());
    return true;
}

// MCP servers and plugins

bool Dispatch::operator()(Msg::Mcp& m)
{
    r.mcp.loaded(r, m);
    return true;
}

bool Dispatch::operator()(Msg::McpChanged& m)
{
    r.mcp.changed(r, m);
    return true;
}

bool Dispatch::operator()(Msg::Plugins& m)
{
    r.plugins.loaded(r, m);
    return true;
}

bool Dispatch::operator()(Msg::PluginChanged& m)
{
    r.plugins.changed(r, m);
    return true;
}

// Projects

bool Dispatch::operator()(Msg::ProjectOpened& m)
{
    if (m.result) {
        if (r.session_list().open_project(*m.result))
            r.save();
        if (m.picked)
            r.folder_picked(*m.result, w, cx);
        r.refresh_sessions();
        answer(m.reply, ok());
        return true;
    }
    // A picked folder's refusal is told in the sidebar's field while it is open.
    auto text = m.result.error().text();
    if (!m.picked || !r.sidebar.folder_refused(text))
        r.show_toast(text, w, cx);
    answer(m.reply, err(text));
    return true;
}

// Features that land later.

bool Dispatch::operator()(Msg::HistoryResults& m)
{
    r.history.results(r, m.search, std::move(m.outcome), std::move(m.reply));
    return true;
}

bool Dispatch::operator()(Msg::Remote& m)
{
    r.remote.answered(r, m.answer);
    return true;
}
// A stored key brings the models of the newly connected provider to the model picker.
bool Dispatch::operator()(Msg::ProviderAuth& m)
{
    if (r.providers.answered(r, std::move(m.answer)))
        r.load_models();
    w.refresh();
    return true;
}
bool Dispatch::operator()(Msg::Update& m)
{
    if (m.event)
        r.updates.apply(r, std::move(*m.event), cx);
    return true;
}
bool Dispatch::operator()(Msg::DictationStarted& m)
{
    r.dictation.started(r, m.number, std::move(m.result), w, cx);
    return true;
}
bool Dispatch::operator()(Msg::DictationText& m)
{
    r.dictation.text(r, m.session_id, std::move(m.result), r.composer.field(), w, cx);
    return true;
}

bool Dispatch::operator()(Msg::BrowserTool& m)
{
    return r.tabs.browser_tool(r, m.name, std::move(m.args), std::move(m.reply), cx);
}

bool Dispatch::operator()(Msg::BrowserLoaded& m)
{
    r.tabs.browser_loaded(r, m.tab, m.load, std::move(m.result));
    return true;
}
bool Dispatch::operator()(Msg::Web& m)
{
    // The tab's state takes the event first; DevTools clients then hear what the page did.
    std::optional<std::pair<std::string, bool>> load;
    std::uint64_t asked = 0; // the number of the load asked for, 0 for the page's own
    if (auto const* s = std::get_if<webview::Started>(&m.event))
        load = std::pair { s->url, true }, asked = s->load;
    else if (auto const* f = std::get_if<webview::Finished>(&m.event))
        load = std::pair { f->url, false }, asked = f->load;
    std::optional<std::string> failed;
    if (auto const* f = std::get_if<webview::Failed>(&m.event))
        failed = f->message, asked = f->load;
    bool gone = std::ranges::find(r.tabs.ids(), m.tab) == r.tabs.ids().end();
    r.tabs.web_event(r, m.tab, std::move(m.event));
    views::DevtoolsTabs tabs(r, w, cx);
    if (failed && !gone)
        r.cdp.load_failed(tabs, m.tab, *failed, asked);
    else if (load && !gone)
        r.cdp.page_loaded(tabs, m.tab, load->first, load->second, asked);
    else if (!gone)
        r.cdp.sync(tabs);
    return true;
}
bool Dispatch::operator()(Msg::Cdp& m)
{
    // Taken: the endpoint no longer counts it against the client's bounds.
    if (auto hub = cdp_server::started_hub(); hub && m.bytes)
        hub->taken(m.connection, m.bytes);
    // A DevTools client soon asks for pages: the first is made ahead.
    webview::linux_::prepare_view();
    views::DevtoolsTabs tabs(r, w, cx);
    r.cdp.message(tabs, m.connection, std::move(m.text), std::move(m.message));
    return true;
}
bool Dispatch::operator()(Msg::CdpClosed& m)
{
    r.cdp.closed(m.connection);
    return true;
}
bool Dispatch::operator()(Msg::MakeWeb&)
{
    return true;
}
bool Dispatch::operator()(Msg::PageShortcut&)
{
    return true;
}
