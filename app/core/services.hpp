#pragma once

// What the shell hands every feature: the records they share (the view model, the engine's client,
// the message sender, the registry of labelled controls, the root's focus) and the operations only
// the shell can carry out (run a command, publish, the toast, the clipboard, links). A feature
// reaches the rest of the window through these alone; `Root`, the shell's state, derives from them
// and is named here only as the type of the root entity.

#include <app/core/a11y.hpp>
#include <app/core/command.hpp>
#include <app/core/dictation_state.hpp>
#include <app/core/feedback.hpp>
#include <app/core/lightbox_image.hpp>
#include <app/core/mcp_servers.hpp>
#include <app/core/msg.hpp>
#include <app/core/overlays.hpp>
#include <app/core/plugin_row.hpp>
#include <app/core/provider_answers.hpp>
#include <app/core/rail_info.hpp>
#include <app/core/reply.hpp>
#include <app/model/pane.hpp>

#include <api/client.hpp>

#include <base/json/value.hpp>

#include <ui/app.hpp>
#include <ui/focus.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct Root;
using RootCx = ui::Context<Root>;
using RootRef = ui::WeakEntity<Root>;

namespace ui {
class Window;
}
namespace views {
struct State;
}
namespace model {
class ActiveCopies;
class ActiveSession;
class Banners;
class Catalogues;
class Choices;
class ComposerRecord;
class Requests;
class Review;
class SessionList;
struct StartPrompt;
struct ViewModel;
class WindowState;
}

class Services;

// How a press, a timer or a task that outlives its frame reaches the root: `update` runs `fn` inside
// an update of the root view, and nothing once the root is gone (the window is closing). Made from
// the root entity's weak handle where the root's type is known.
class RootLink {
public:
    using Fn = std::function<void(Services&, RootCx&)>;

    RootLink() = default;
    // A handle to the root is a link to it.
    template<class T>
    RootLink(ui::WeakEntity<T> weak) // NOLINT(google-explicit-constructor)
        : m_weak(std::move(weak))
        , m_reach(&reach<T>)
    {
        static_assert(std::is_same_v<T, Root>, "a link reaches the root only");
    }

    // False when the root is gone.
    bool update(ui::App& app, Fn const& fn) const { return m_reach && m_reach(m_weak, app, fn); }
    RootRef const& weak() const { return m_weak; }

private:
    template<class T> static bool reach(ui::WeakEntity<T> const& weak, ui::App& app, Fn const& fn)
    {
        return weak.update(app, [&](T& root, ui::Context<T>& cx) { fn(root, cx); }).has_value();
    }

    RootRef m_weak;
    bool (*m_reach)(RootRef const&, ui::App&, Fn const&) = nullptr;
};

class Services {
    // Made with the services and, their first member, destroyed after everything the root itself
    // holds; empty only in a services object moved from.
    std::unique_ptr<model::ViewModel> m_model;
    std::optional<qvx_api::Client> m_client;
    std::optional<MsgTx> m_tx;
    ui::FocusHandle m_focus_handle;
    a11y::A11y m_a11y;
    std::optional<std::string> m_pending_focus;
    bool m_pending_focus_waited = false;
    ::overlays::Open m_overlays;
    std::shared_ptr<views::State> m_view;
    RootLink m_link;
    bool m_snapshot_stale = true;
    std::optional<std::string> m_read_only;

public:
    // The view model whole, for what reads or writes across its records.
    model::ViewModel& model();
    model::ViewModel const& model() const;
    // Each of its records, for a source that reads or writes that one alone and so includes its
    // header in the place of the whole's.
    model::Catalogues& catalogues();
    model::Catalogues const& catalogues() const;
    model::WindowState& window_state();
    model::WindowState const& window_state() const;
    model::SessionList& session_list();
    model::SessionList const& session_list() const;
    model::ActiveSession& active_session();
    model::ActiveSession const& active_session() const;
    model::Requests& requests();
    model::Requests const& requests() const;
    model::Choices& choices();
    model::Choices const& choices() const;
    model::Review& review();
    model::Review const& review() const;
    model::Banners& banners();
    model::Banners const& banners() const;
    model::ComposerRecord& composer_record();
    model::ComposerRecord const& composer_record() const;
    model::ActiveCopies& active_copies();
    model::ActiveCopies const& active_copies() const;

    // The engine's client once it is ready, and the sender of messages to the UI thread; the shell
    // sets them.
    std::optional<qvx_api::Client> const& client() const { return m_client; }
    void set_client(std::optional<qvx_api::Client> client) { m_client = std::move(client); }
    std::optional<MsgTx> tx() const { return m_tx; }
    void set_tx(MsgTx tx) { m_tx = std::move(tx); }
    // The root element's focus, where focus goes back when nothing else takes it.
    ui::FocusHandle& focus_handle() { return m_focus_handle; }
    ui::FocusHandle const& focus_handle() const { return m_focus_handle; }
    // The labelled controls of the window; `pending_focus` is the id the next frame focuses, or the
    // one after it for a control drawn first in the next (`pending_focus_waited` once it has waited).
    a11y::A11y& a11y() { return m_a11y; }
    a11y::A11y const& a11y() const { return m_a11y; }
    std::optional<std::string>& pending_focus() { return m_pending_focus; }
    std::optional<std::string> const& pending_focus() const { return m_pending_focus; }
    bool& pending_focus_waited() { return m_pending_focus_waited; }
    // What is open above the regions, and the focus the overlays take and give back.
    ::overlays::Open& overlays() { return m_overlays; }
    ::overlays::Open const& overlays() const { return m_overlays; }
    // The root view's own state between frames (app/frame/state.hpp), made on first use.
    std::shared_ptr<views::State>& view() { return m_view; }
    std::shared_ptr<views::State> const& view() const { return m_view; }
    // The root itself, for what outlives a frame; the shell sets it.
    RootLink const& link() const { return m_link; }
    void set_link(RootLink link) { m_link = std::move(link); }
    // The automation snapshot is rebuilt before it is next read: a change marks it, the shell takes
    // the mark as it rebuilds.
    void mark_snapshot_stale() { m_snapshot_stale = true; }
    bool snapshot_stale() const { return m_snapshot_stale; }
    bool take_snapshot_stale() { return std::exchange(m_snapshot_stale, false); }
    // Why this window saves neither its settings nor its schedules (its configuration folder could
    // not be locked, so another window may be using it): none while it saves. The settings panel
    // and the schedules dialog say so for as long as the window runs; the shell sets it.
    std::optional<std::string> const& read_only() const { return m_read_only; }
    void set_read_only(std::optional<std::string> why) { m_read_only = std::move(why); }

    // Runs a command from a control, a key, the palette, a field's event or the socket: its
    // refusal told as `feedback` says, then publish; its answer is returned for the callers that
    // read it. `execute` is the executor's step alone, for a command run inside another.
    virtual base::json::Value dispatch(model::Command, Feedback, ui::Window&, RootCx&) = 0;
    virtual base::json::Value execute(model::Command, ui::Window&, RootCx&) = 0;
    // Derived state and side effects after a change.
    virtual void publish(ui::Window&, RootCx&) = 0;
    virtual void show_toast(std::string text, ui::Window&, RootCx&) = 0;
    // The engine's client bound to a session's folder, and the active session's.
    virtual std::optional<qvx_api::Client> client_for(std::string_view session_id) const = 0;
    virtual std::optional<std::pair<qvx_api::Client, std::string>> active_client() const = 0;
    // The folder of the active session, else the project's.
    virtual std::string project_dir() const = 0;
    // Opens a project folder on a worker (a relative path against the active one); a folder the
    // user picked is answered in the sidebar's field. `open_folder` asks for one: the system's
    // folder dialog, or the sidebar's path field where there is none.
    virtual void open_project(std::string path, Reply, bool picked) = 0;
    // The composer's "/clear": a new session in the active project in place of the active one,
    // holding the text the composer took; an answer when it did not start.
    virtual std::optional<base::json::Value> clear_session(model::StartPrompt const& taken) = 0;
    // The composer's Send with no session: a new session in the active project, which takes the
    // prompt held; an answer when it did not start.
    virtual std::optional<base::json::Value> start_session(model::StartPrompt, Reply) = 0;
    // What needs the engine while it is not ready waits for it: a command, or a prompt for a
    // session (none: for a session started with it), each let go once the engine is ready. An
    // engine that has ended is started again; the reason when none can come.
    virtual std::optional<std::string> await_engine(model::Command, ui::Window&, RootCx&) = 0;
    virtual std::optional<std::string> await_engine(
        std::optional<std::string> session_id, model::StartPrompt, ui::Window&, RootCx&)
        = 0;
    // Starts the load of each of the engine's catalogues not loaded nor loading (only that one when
    // named): a picker asks again for the list it shows.
    virtual void load_catalogues(std::optional<Catalogue> only) = 0;
    virtual void open_folder(ui::Window&, RootCx&) = 0;
    virtual void copy_text(std::string text, RootCx&) = 0;
    // Opens a link from rendered text: in the built-in browser, else outside after the checks.
    virtual void open_link(std::string const& url, ui::Window&, RootCx&) = 0;
    // Hands a link or a file to the desktop's opener; a failure is shown as a toast.
    virtual void open_outside(std::string const& target, RootCx&) = 0;
    // Shows a picture of another pane in the lightbox, fitted, in place of any open one.
    virtual void open_lightbox(
        LightboxImage picture, std::string name, std::optional<std::pair<float, float>> natural_size)
        = 0;
    // Loads the pages of a picture or PDF (the full path) on a worker; `Msg::FileMedia` brings them
    // back under the shown path. False when no worker could start.
    virtual bool load_media(std::string full, std::string path) = 0;
    // Sends the persisted part of the view model to the settings saver.
    virtual void save() = 0;

    // The right pane and the rail, which every region reads, written here alone: a room shows its
    // pane by asking.
    void show_pane(model::Pane pane);
    void set_rail(bool open);
    // The focused control's id, written here alone: `note_focus` records what the window holds,
    // `focus_control` sends the keyboard to a labelled control on the next frame.
    void note_focus(std::optional<std::string> id);
    void focus_control(std::string id);

    // What a room shows the others of the records it owns, answered by its owner: whether an
    // overlay is open, whether this desktop is paired for remote control, the MCP servers as last
    // loaded and whether their load answered, the installed plugins' rows, the providers as last
    // listed.
    virtual bool overlay_shown(Overlay) const = 0;
    virtual bool remote_paired() const = 0;
    virtual std::vector<mcp::McpServer> const& mcp_servers() const = 0;
    virtual bool mcp_answered() const = 0;
    virtual std::vector<plugins::PluginRow> const& plugin_rows() const = 0;
    virtual std::vector<qvx_api::ProviderInfo> const& known_providers() const = 0;
    // Whether this build has an update feed: without one the settings panel's check switch is off
    // and unavailable.
    virtual bool update_feed() const = 0;
    // Whether dictation listens, since when and its last error; the rail's last accepted load of
    // the project folder, whose memory overview the memory panel shows.
    virtual dictation::DictationState const& dictation_state() const = 0;
    virtual std::optional<rail::RailInfo> const& rail_info() const = 0;
    // What a room does for the others: the transcript's steps and thinking blocks opened or closed by
    // hand forgotten, as a new transcript view takes over; the changes pane's unfinished review
    // comment dropped, as the review is sent.
    virtual void forget_opened_steps() = 0;
    virtual void drop_review_draft() = 0;

protected:
    explicit Services(ui::FocusHandle root_focus);
    Services(Services&&);
    Services& operator=(Services&&);
    ~Services();
};
