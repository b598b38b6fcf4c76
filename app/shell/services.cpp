// Small operations of the root shared by the message handlers, the command executor and the
// features: the toast, the client and folder of a session, pending requests, the event stream,
// the clipboard, links and the lightbox.

#include <app/core/threads.hpp>
#include <app/model/folders.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>

using namespace std::chrono_literals;

namespace {

// The engine's events the window may have still to apply before the stream is read on.
constexpr std::size_t events_in_flight = 4096;

ui::Task<void> clear_toast_later(RootRef root, ui::WindowHandle window)
{
    co_await ui::timer(2s + 500ms);
    (void)window.update([&](ui::Window& w, ui::App& cx) {
        (void)root.update(cx, [](Root& r, RootCx&) {
            r.toast.reset();
            r.mark_snapshot_stale();
        });
        w.refresh();
    });
}

// The session row's worktree, else its directory; the active project when none or empty.
std::string folder_of(model::ViewModel const& m, std::optional<std::string_view> id)
{
    if (id) {
        for (auto const& row : m.sessions()) {
            if (row.id != *id)
                continue;
            std::string const& f = row.worktree ? *row.worktree : row.directory;
            if (!f.empty())
                return f;
            break;
        }
    }
    return m.active_project();
}

// Joins the listings of several projects, keeping the first of each id.
template<class T>
std::optional<std::vector<T>> dedup_by_id(std::vector<qvx_api::Result<std::vector<T>>> results)
{
    std::optional<std::vector<T>> out;
    std::unordered_set<std::string> seen;
    for (auto& r : results) {
        if (!r)
            continue;
        if (!out)
            out.emplace();
        for (auto& item : *r)
            if (seen.insert(item.id).second)
                out->push_back(std::move(item));
    }
    return out;
}

void requests_job(std::vector<qvx_api::Client> projects,
    std::optional<std::pair<qvx_api::Client, std::string>> active, MsgTx tx, std::uint64_t stamp)
{
    std::vector<qvx_api::Result<std::vector<qvx_api::PermissionRequest>>> permissions;
    std::vector<qvx_api::Result<std::vector<qvx_api::QuestionRequest>>> questions;
    for (auto const& c : projects) {
        permissions.push_back(c.list_permissions());
        questions.push_back(c.list_questions());
    }
    if (auto list = dedup_by_id(std::move(permissions)))
        tx.send(Msg::Permissions { std::move(*list), stamp });
    if (auto list = dedup_by_id(std::move(questions)))
        tx.send(Msg::Questions { std::move(*list), stamp });
    if (active) {
        if (auto todos = active->first.session_todos(active->second))
            tx.send(Msg::Todos { active->second, std::move(*todos) });
    }
}

// Forwards the engine's events until the window stops listening; a new stream opens one second
// after each end, but none after a refusal. While the window has `events_in_flight` events still
// to apply, the stream is not read: the engine's sends wait on the socket, and the window's memory
// and work stay bounded whatever the engine sends.
void event_stream_thread(qvx_api::Client client, MsgTx tx, std::weak_ptr<void> listening)
{
    base::Budget events(events_in_flight);
    for (;;) {
        bool gone = false;
        auto ended = client.global_events(
            [&](qvx_api::Event event) {
                events.wait_for_room();
                if (!tx.send(Msg::Event { std::move(event), events.take(1) }))
                    gone = true;
                return !gone;
            },
            [tx]() mutable { tx.send(Msg::EngineSilent {}); });
        if (gone || listening.expired())
            return;
        // Refused: the engine will not take this client's stream again.
        if (!ended) {
            tx.send(Msg::ServerFailed {
                base::Error("The engine refused its event stream", std::move(ended).error()), {} });
            return;
        }
        std::this_thread::sleep_for(1s);
        if (listening.expired())
            return;
    }
}

}

void Root::show_toast(std::string text, ui::Window& window, RootCx& cx)
{
    toast = std::move(text);
    mark_snapshot_stale();
    toast_clear = cx.spawn(clear_toast_later(cx.weak_entity(), window.handle()));
    window.refresh();
}

void Root::leave_session_view()
{
    transcript.leave_session(*this);
    changes.drop_review_draft();
}

void Root::open_folder(ui::Window& window, RootCx& cx)
{
    sidebar.open_folder(*this, window, cx);
}

void Root::folder_picked(std::string const& folder, ui::Window& window, RootCx& cx)
{
    sidebar.folder_opened();
    if (model().leave_session_outside(folder)) {
        leave_session_view();
        load_requests();
        if (window_state().panes().right == model::Pane::terminal)
            terminals.open(*this);
    }
    composer.request_focus();
    show_toast("Working in " + model::folder_name(folder), window, cx);
}

std::optional<qvx_api::Client> Root::client_for(std::string_view session_id) const
{
    if (!client())
        return std::nullopt;
    return client()->with_directory(folder_of(model(), session_id));
}

std::optional<std::pair<qvx_api::Client, std::string>> Root::active_client() const
{
    if (!active_session().active_session_id())
        return std::nullopt;
    auto c = client_for(*active_session().active_session_id());
    if (!c)
        return std::nullopt;
    return std::pair { std::move(*c), *active_session().active_session_id() };
}

std::string Root::project_dir() const
{
    return folder_of(model(),
        active_session().active_session_id()
            ? std::optional<std::string_view>(*active_session().active_session_id())
            : std::nullopt);
}

void Root::load_requests()
{
    if (!client() || !tx())
        return;
    std::vector<qvx_api::Client> projects;
    for (auto const& p : session_list().projects())
        projects.push_back(client()->with_directory(p.path));
    if (projects.empty())
        return;
    auto active = active_client();
    if (!spawn_detached([projects = std::move(projects), active = std::move(active), tx = *tx(),
                            stamp = requests().request_stamp()]() mutable {
            requests_job(std::move(projects), std::move(active), std::move(tx), stamp);
        }))
        std::fprintf(stderr, "cannot load the pending requests: %s\n", no_thread_text);
}

void Root::watch_events()
{
    if (!client() || events_watched)
        return;
    if (!tx())
        return;
    if (!listening)
        listening = std::make_shared<int>(0);
    client()->expect_events();
    events_watched = spawn_detached([c = *client(), t = *tx(), w = std::weak_ptr<void>(listening)]() mutable {
        event_stream_thread(std::move(c), std::move(t), std::move(w));
    });
    if (!events_watched)
        std::fprintf(stderr, "cannot follow the engine's events: %s\n", no_thread_text);
}

void Root::copy_text(std::string text, RootCx& cx)
{
    cx.app().write_clipboard(text);
    window_state().set_clipboard({}, std::move(text));
}

void Root::open_lightbox(
    LightboxImage picture, std::string name, std::optional<std::pair<float, float>> natural_size)
{
    lightbox.open(std::move(picture), std::move(name), natural_size);
}
