#pragma once

// The state of the application's one window and its root view. Owns the view model and
// everything else that lives on the UI thread; other threads reach it only through `Msg` values.
// Its methods live in the folder of the feature that specifies them.

#include <app/core/a11y.hpp>
#include <app/core/command.hpp>
#include <app/core/editing.hpp>
#include <app/core/feedback.hpp>
#include <app/core/keep_awake.hpp>
#include <app/core/msg.hpp>
#include <app/core/reply.hpp>
#include <app/core/schedule.hpp>
#include <app/core/services.hpp>
#include <app/core/shared.hpp>
#include <app/model/keymap.hpp>
#include <app/model/settings.hpp>
#include <app/schedules/schedules.hpp>
#include <app/settings/engine_life.hpp>
#include <app/views/rooms.hpp>

#include <api/client.hpp>

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <ui/app.hpp>
#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/input/event.hpp>
#include <ui/scroll.hpp>

#include <api/view_state.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ui {
class Window;
}
namespace text_field {
class TextField;
}
namespace views {
struct State;
struct Frame;
}

using SettingsTx = base::Sender<settings::Stored>;
using SchedulesTx = schedules::Tx;

// What `run_app` hands to `build_root`.
struct RootInputs {
    settings::Stored stored;
    std::vector<schedule::Schedule> schedules;
    SettingsTx settings_tx;
    SchedulesTx schedules_tx;
    std::string project_folder; // may be empty
    std::optional<std::string> read_only; // why nothing is saved, when nothing is
    bool intro = false;
    MsgTx tx;
    SharedSnapshot snapshot;
    SharedElements elements;
};

// What a new session does once it exists: the prompt held while no session was active, or the
// prompt of a scheduled task that fell due (the session is titled after it), or nothing more for
// the composer's "/clear", whose text goes back to the session it was typed in when none starts.
struct Start {
    using Prompt = model::StartPrompt;
    struct Schedule {
        std::string prompt;
    };
    struct Clear {
        model::StartPrompt taken;
        std::optional<std::string> session_id;
    };
    std::variant<Prompt, Schedule, Clear> what;

    Start(Prompt p)
        : what(std::move(p))
    {
    }
    Start(Schedule s)
        : what(std::move(s))
    {
    }
    Start(Clear c)
        : what(std::move(c))
    {
    }
};

struct Root : views::Rooms {
    // What only the shell keeps, released before the rooms (the services last).
    SharedSnapshot automation_state;
    SettingsTx settings_tx;
    ui::Subscription appearance_watch;
    ui::Task<void> toast_clear;
    ui::Subscription quit_watch;
    power::KeepAwake keep_awake;
    ui::Task<void> keep_awake_check;
    bool events_watched = false;
    // Held while the window listens to the engine's events; the event-stream thread ends once it goes.
    std::shared_ptr<void> listening;
    bool sessions_loading = false;
    bool sessions_again = false;
    // Session starts the engine may have taken without saying so (unconfirmed.cpp); such prompts
    // are the composer's. Each start set aside takes, in the order they were set aside, the next
    // session made in its folder that no start of this window was answered with; while one there
    // is unanswered, the sessions made wait, for it may be that start's.
    std::vector<Msg::StartUnconfirmed> starts_aside;
    std::map<std::string, int, std::less<>> starts_in_flight;
    std::vector<qvx_api::Session> made_unclaimed;
    std::set<std::string, std::less<>> starts_claimed;
    void adopt_made(std::string const& folder, ui::Window&, RootCx&);
    void adopt(Msg::StartUnconfirmed, qvx_api::Session, ui::Window&, RootCx&);
    // The engine's starts, and what waits for the one under way (engine_wait.cpp).
    engine::Life engine_life;
    // The last start found no engine to run (no such program): a prompt then says so at once
    // rather than starting it again; Retry still tries.
    bool nothing_to_start = false;
    struct HeldPrompt {
        std::optional<std::string> session_id;
        model::StartPrompt prompt;
    };
    std::vector<std::variant<model::Command, HeldPrompt>> held_for_engine;
    std::optional<std::string> await_engine(model::Command, ui::Window&, RootCx&) override;
    std::optional<std::string> await_engine(
        std::optional<std::string> session_id, model::StartPrompt, ui::Window&, RootCx&) override;
    // Starts the engine again when it has ended; the reason when it cannot come.
    std::optional<std::string> engine_coming(ui::Window&, RootCx&);
    // What waited goes once the engine is ready; when its start failed, the prompts go back to
    // their composers and that is told.
    void release_held(ui::Window&, RootCx&);
    void give_back_held(std::string const& why, ui::Window&, RootCx&);
    // The engine's catalogues since it was last ready.
    enum class CatalogueLoad : std::uint8_t { missing, loading, loaded };
    std::array<CatalogueLoad, catalogue_count> catalogue_loads {};
    ui::Task<void> catalogue_retry;

    // Construction (build.cpp): the focus handles come from the window.
    Root(ui::Window&, SettingsTx, SchedulesTx);
    static Root build(RootInputs, ui::Window&, RootCx&);
    // The root view's frame (app/views/).
    ui::AnyElement render(ui::Window&, RootCx&);
    // Sends the persisted part of the view model to the settings saver.
    void save() override;
    // What the quit hook lets go of, waiting for none of it: the keep-awake inhibitor, the
    // terminals (each shell gets its hang-up), a running recording and a PDF being drawn.
    void quitting();

    // Messages (handle_msg.cpp, feature_msgs.cpp).
    void handle_msg(Msg, ui::Window&, RootCx&);
    // The same without the publish, which it tells whether the message asks for; the message is
    // left to the caller, spent. The pump publishes once for a run of server events.
    bool apply_msg(Msg&, ui::Window&, RootCx&);

    // Commands. `dispatch` is the one way to run a command from a control, a key, the palette, a
    // field's event or the socket: the browser's front tab kept in step around it, its refusal told
    // as `feedback` says, then publish; its answer is returned for the callers that read it.
    // `execute` is the executor's step alone (app/shell/commands/), for a command run inside another.
    base::json::Value dispatch(model::Command, Feedback feedback, ui::Window&, RootCx&) override;
    base::json::Value execute(model::Command, ui::Window&, RootCx&) override;

    // The window's key actions on the root element (key_actions.cpp): the keyboard's own
    // (app/keys/window_actions.cpp), then the Escape and Enter chains through the shell's state.
    ui::Div key_actions(ui::Div root, RootCx&) override;
    // Derived state and side effects after every change (publish.cpp).
    void publish(ui::Window&, RootCx&) override;
    // The automation snapshot, rebuilt when stale or when frames were drawn since.
    void fresh_snapshot();

    // Services (services.cpp).
    void show_toast(std::string text, ui::Window&, RootCx&) override;
    std::optional<qvx_api::Client> client_for(std::string_view session_id) const override;
    std::optional<std::pair<qvx_api::Client, std::string>> active_client() const override;
    std::string project_dir() const override;
    void load_requests();
    void watch_events();
    void copy_text(std::string text, RootCx&) override;
    // Shows a picture of another pane in the lightbox, fitted, in place of any open one.
    void open_lightbox(LightboxImage picture, std::string name,
        std::optional<std::pair<float, float>> natural_size) override;
    // Opens a link from rendered text: in the built-in browser, else outside after the checks.
    void open_link(std::string const& url, ui::Window&, RootCx&) override;
    // Hands a link or a file to the desktop's opener; a failure is shown as a toast.
    void open_outside(std::string const& target, RootCx&) override;
    // The file pane's pictures and PDFs, loaded on a worker (media.cpp).
    bool load_media(std::string full, std::string path) override;
    // The publish step: a PDF drawn for a file the pane no longer shows is stopped.
    void follow_file_pane();
    // A picture on the clipboard pasted into the focused composer: saved privately and attached;
    // false when the composer has no focus or the clipboard no picture, so the key goes on.
    bool paste_picture(ui::Window&, RootCx&);
    // What belongs to the session shown and goes when another is: the transcript's chapter list
    // and pending jump to a prompt, and an unfinished review comment.
    void leave_session_view();
    // The sidebar's folder dialog, for the other regions that offer to choose a folder.
    void open_folder(ui::Window&, RootCx&) override;

    // Worker-job starters of the core's own loads (jobs*.cpp).
    void refresh_sessions();
    bool load_models();
    // Starts the load of each catalogue not loaded nor loading (only that one when named), and
    // notes one that arrived (handle_msg.cpp).
    void load_catalogues(std::optional<Catalogue> only) override;
    void catalogue_loaded(Catalogue);
    // Session start, prompts and the composer.
    std::optional<base::json::Value> create_session_in(
        std::string folder, bool worktree, std::optional<Start> start, std::optional<Reply> reply);
    std::optional<base::json::Value> start_history_edit(model::Command, Reply reply);
    void started(std::string session_id, model::StartPrompt, std::optional<Reply>, ui::Window&, RootCx&);
    void open_project(std::string path, Reply reply, bool picked) override;
    std::optional<base::json::Value> clear_session(model::StartPrompt const& taken) override;
    std::optional<base::json::Value> start_session(model::StartPrompt, Reply) override;
    void forget_session(std::string const& session_id, ui::Window&, RootCx&);
    // A streamed event settles what was set aside: a prompt whose user message arrived, a start
    // whose session was made (unconfirmed.cpp).
    void settle_unconfirmed(qvx_api::Event const&, ui::Window&, RootCx&);

    // A folder the user picked is open: the sidebar's field goes, the session shown leaves when it
    // is another folder's, and a toast names the folder (services.cpp).
    void folder_picked(std::string const& folder, ui::Window&, RootCx&);
};
