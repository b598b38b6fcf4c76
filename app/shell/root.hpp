#pragma once

// The state of the application's one window and its root view. Owns the view model and
// everything else that lives on the UI thread; other threads reach it only through `Msg` values.
// Its methods live in the folder of the feature that specifies them.

#include <app/browser/tabs.hpp>
#include <app/changes/changes.hpp>
#include <app/conversation/draft.hpp>
#include <app/core/a11y.hpp>
#include <app/core/command.hpp>
#include <app/core/editing.hpp>
#include <app/core/feedback.hpp>
#include <app/core/keep_awake.hpp>
#include <app/core/msg.hpp>
#include <app/core/reply.hpp>
#include <app/core/services.hpp>
#include <app/core/shared.hpp>
#include <app/files/files.hpp>
#include <app/history/history.hpp>
#include <app/intro/intro.hpp>
#include <app/keys/shortcuts.hpp>
#include <app/lightbox/lightbox.hpp>
#include <app/mcp/mcp.hpp>
#include <app/memory/memory.hpp>
#include <app/model/keymap.hpp>
#include <app/model/schedule.hpp>
#include <app/model/settings.hpp>
#include <app/model/viewmodel.hpp>
#include <app/palette/palette.hpp>
#include <app/plugins/plugins.hpp>
#include <app/rail/rail.hpp>
#include <app/remote/remote.hpp>
#include <app/schedules/schedules.hpp>
#include <app/sidebar/sidebar.hpp>
#include <app/tasks/tasks.hpp>
#include <app/terminal/terminal.hpp>
#include <app/update/updates.hpp>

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
namespace steps {
struct Call;
struct CodeLine;
}
namespace markdown {
struct Handlers;
}
namespace theme {
struct Theme;
}

using SettingsTx = base::Sender<settings::Stored>;
using SchedulesTx = schedules::Tx;

// One attachment chip: small and removable in the composer, large and read-only under a sent
// message. An empty file name shows the mime instead.
struct AttachmentChip {
    std::string id;
    std::string mime;
    std::string filename;
    model::FileLook const& look;
    std::function<void(ui::Window&, ui::App&)> on_remove; // empty: no remove button
    bool large = false;
};

// What `run_app` hands to `build_root`.
struct RootInputs {
    settings::Stored stored;
    std::vector<schedule::Schedule> schedules;
    SettingsTx settings_tx;
    SchedulesTx schedules_tx;
    std::string project_folder; // may be empty
    bool intro = false;
    ui::Appearance appearance = ui::Appearance::Light;
    MsgTx tx;
    SharedSnapshot snapshot;
    SharedElements elements;
};

// What a new session does once it exists: the prompt held while no session was active, or the
// prompt of a scheduled task that fell due (the session is titled after it).
struct Start {
    using Prompt = model::StartPrompt;
    struct Schedule {
        std::string prompt;
    };
    std::variant<Prompt, Schedule> what;

    Start(Prompt p)
        : what(std::move(p))
    {
    }
    Start(Schedule s)
        : what(std::move(s))
    {
    }
};

struct Root : Services {
    // Fields that own resources, in the order they are released (the shared ones, in Services, last).
    std::optional<std::filesystem::path> store_folder;
    SharedSnapshot automation_state;
    model::Coalesced coalesced;
    std::optional<std::string> loading_session;
    std::vector<base::json::Value> held_events;
    // The session list beside the conversation (app/sidebar/).
    sidebar::Sidebar sidebar;
    SettingsTx settings_tx;
    ui::Subscription appearance_watch;
    std::optional<std::string> scroll_to;
    std::map<std::string, bool, std::less<>> expanded_steps;
    std::map<std::string, bool, std::less<>> expanded_thinking;
    std::map<std::string, std::uint64_t, std::less<>> message_limits;
    tasks::Tasks tasks;
    std::optional<std::string> toast;
    ui::Task<void> toast_clear;
    // The composer field, made on the first frame, and the placeholder publish keeps in step.
    std::optional<ui::Entity<text_field::TextField>> composer;
    std::string composer_placeholder = "Describe a task or ask a question";
    ui::Subscription composer_watch;
    std::optional<Editing> picker_search;
    std::optional<Editing> plan_feedback;
    ui::Subscription quit_watch;
    power::KeepAwake keep_awake;
    std::shared_ptr<std::atomic<std::uint64_t>> mention_generation
        = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The plugins and skills dialog (app/plugins/).
    plugins::Plugins plugins;
    memory::Memory memory;
    std::optional<Editing> address_field;
    std::optional<Editing> providers_search;
    std::optional<Editing> provider_key;
    // The scheduled tasks dialog (app/schedules/).
    schedules::Schedules schedules;
    // Focus targets of the cards; the dialogs' and the terminal's are their rooms'.
    ui::FocusHandle permission_focus;
    ui::FocusHandle question_focus;
    ui::FocusHandle agent_picker_focus;
    keys::Shortcuts shortcuts; // the shortcuts overlay (app/keys/)
    ui::FocusHandle settings_focus;
    mcp::Mcp mcp; // the MCP servers dialog (app/mcp/)
    update::Updates updates; // the updates dialog (app/update/)
    remote::Remote remote; // the remote control dialog (app/remote/)
    terminal::Terminal terminal; // the terminal pane (app/terminal/)
    std::optional<std::string> permission_focused;
    std::optional<std::string> question_focused;
    // The question card's drafts by request id, and the repaint ticker of a running turn.
    std::map<std::string, conversation::QuestionDraft, std::less<>> question_drafts;
    std::optional<ui::Task<void>> live_ticker;
    // The changes pane (app/changes/) and the file pane (app/files/).
    changes::Changes changes;
    files::Files files;

    // Plain fields.
    std::optional<std::uint64_t> agent_highlight;
    intro::Intro intro; // Off unless it plays
    browser::Tabs tabs; // the built-in browser's tabs (app/browser/)
    bool events_watched = false;
    bool chapters_open = false;
    bool mode_menu_open = false;
    bool usage_open = false;
    bool has_earlier = false;
    bool earlier_loading = false;
    bool focus_composer = false;
    // Held while the window listens to the engine's events; the event-stream thread ends once it goes.
    std::shared_ptr<void> listening;
    // A link of another scheme waiting for the user's confirmation.
    std::optional<std::string> link_to_confirm;
    ui::Appearance appearance = ui::Appearance::Light;
    bool sessions_loading = false;
    bool sessions_again = false;
    // The session rail (app/rail/).
    rail::Rail rail;
    lightbox::Lightbox lightbox;
    history::History history;
    // Its key hints are the key table's.
    palette::Palette palette { keymap::label_for };

    // Construction (build.cpp): the focus handles come from the window.
    Root(ui::Window&, SettingsTx, SchedulesTx);
    static Root build(RootInputs, ui::Window&, RootCx&);
    // The root view's frame (app/views/).
    ui::AnyElement render(ui::Window&, RootCx&);
    // Regions the frame places and other folders draw.
    ui::AnyElement render_turn_tail(ui::Window&, RootCx&);
    // The transcript's messages (app/conversation/): message i, none when it has nothing to show; a
    // prompt's action button; the chips of a message's files, none without any; one attachment chip.
    std::optional<ui::AnyElement> render_message(
        std::size_t index, theme::Theme const&, ui::Window&, RootCx&);
    ui::AnyElement message_action(std::string id, ui::AnyElement face, model::Command, ui::Window&, RootCx&);
    std::optional<ui::AnyElement> sent_files(
        std::string const& message_id, std::vector<model::Part> const& parts, ui::Window&, RootCx&);
    ui::AnyElement attachment(AttachmentChip, ui::Window&, RootCx&);
    // A reply's todo card, and the call that runs now, if any (app/conversation/).
    std::optional<std::pair<std::size_t, std::size_t>> live_call() const;
    ui::AnyElement render_todo_card(model::ToolPart const&, ui::Window&, RootCx&);
    // The conversation's pieces within a frame (app/conversation/): a run of tool steps, one step,
    // its detail, a subagent's report, the output and code boxes, a thinking block; the folder step
    // titles show paths against; the markdown callbacks of a text, of the messages and of the plan.
    using StepPlace = std::pair<std::size_t, std::size_t>; // (message, part)
    ui::AnyElement render_tools_in(views::Frame&, std::span<model::Message const> messages,
        std::optional<StepPlace> live, std::span<StepPlace const> run);
    ui::AnyElement render_step(
        views::Frame&, std::string const& key, steps::Call const&, std::string_view folder, bool in_group);
    std::optional<ui::AnyElement> step_detail(
        views::Frame&, std::string const& key, steps::Call const&, std::string_view folder);
    std::optional<ui::AnyElement> subagent_report(views::Frame&, std::string const& key, steps::Call const&);
    std::optional<ui::AnyElement> output_area(
        views::Frame&, std::string const& id, std::string_view text, bool error);
    ui::AnyElement code_box(views::Frame&, std::string const& key, std::string_view path,
        std::span<steps::CodeLine const> lines, std::string_view language);
    ui::AnyElement thinking_block(views::Frame&, model::Message const&, std::size_t part, bool live);
    std::optional<tasks::Task> step_task(std::string_view key) const;
    std::string project_cwd() const;
    std::shared_ptr<markdown::Handlers const> text_handlers(std::string text, RootCx&);
    std::shared_ptr<markdown::Handlers const> message_handlers(RootCx&);
    std::shared_ptr<markdown::Handlers const> plan_handlers(RootCx&);
    // The question card's answers from its draft (none while a question has none), and its submit.
    std::optional<std::vector<std::vector<std::string>>> card_answers(
        qvx_api::QuestionRequest const&, ui::App&);
    void submit_question(ui::Window&, RootCx&);
    // Sends the persisted part of the view model to the settings saver.
    void save() override;

    // Messages (handle_msg.cpp, feature_msgs.cpp).
    void handle_msg(Msg, ui::Window&, RootCx&);

    // Commands. `dispatch` is the one way to run a command from a control, a key, the palette, a
    // field's event or the socket: the browser's front tab kept in step around it, its refusal told
    // as `feedback` says, then publish; its answer is returned for the callers that read it.
    // `execute` is the executor's step alone (app/shell/commands/), for a command run inside another.
    base::json::Value dispatch(model::Command, Feedback feedback, ui::Window&, RootCx&) override;
    base::json::Value execute(model::Command, ui::Window&, RootCx&) override;

    // The window's key actions on the root element (key_actions.cpp): the keyboard's own
    // (app/keys/window_actions.cpp), then the Escape and Enter chains through the shell's state.
    ui::Div key_actions(ui::Div root, RootCx&);
    // Derived state and side effects after every change (publish.cpp).
    void publish(ui::Window&, RootCx&) override;
    // The automation snapshot, rebuilt when stale or when frames were drawn since; what the window
    // shows beyond the view model, for the "window" request: the toast, the open overlays, a
    // pending delete or rename, the focus ring (app/views/overlays/layer.cpp).
    void fresh_snapshot();
    base::json::Value window_state() const;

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
    // The link waiting for confirmation opened outside (open) or dropped.
    void finish_link_confirm(bool open, ui::Window&, RootCx&);
    // Hands a link or a file to the desktop's opener; a failure is shown as a toast.
    void open_outside(std::string const& target, RootCx&) override;
    // What belongs to the session shown and goes when another is: the chapter list, a pending
    // jump to a prompt and an unfinished review comment.
    void leave_session_view();
    // The sidebar's folder dialog, for the other regions that offer to choose a folder.
    void open_folder(ui::Window&, RootCx&) override;

    // Worker-job starters of the core's own loads (jobs*.cpp).
    void refresh_sessions();
    void refresh_transcript();
    void refresh_split();
    // Pages older messages of the active session in (app/conversation/loading.cpp).
    void load_earlier(RootCx&);
    void load_models();
    // Session start, prompts and the composer.
    std::optional<base::json::Value> create_session_in(
        std::string folder, bool worktree, std::optional<Start> start, std::optional<Reply> reply);
    std::optional<base::json::Value> start_from_composer(Reply reply, ui::Window&, RootCx&);
    std::optional<base::json::Value> start_history_edit(model::Command, Reply reply);
    void started(std::string session_id, model::StartPrompt, std::optional<Reply>, ui::Window&, RootCx&);
    void post_prompt(qvx_api::Client, std::string session_id, std::string text,
        std::vector<model::Attachment>, std::optional<Reply>);
    void attach_file(std::string path, Reply reply);
    void open_project(std::string path, Reply reply, bool picked) override;
    void composer_changed();
    // The composer's slash command: its name and the rest, when the server offers it (or it is
    // "clear") and nothing is attached (app/conversation/send.cpp).
    std::optional<std::pair<std::string, std::string>> composer_command() const;
    base::json::Value run_slash_command(std::string name, std::string rest, ui::Window&, RootCx&);
    // Opens the chapter list, or closes it when open; a session without prompts keeps it closed.
    void toggle_chapters(ui::Window&, RootCx&);
    // Answers to the pending requests and the session's choices (jobs_prompts.cpp).
    base::json::Value reply_permission(qvx_api::PermissionReply, std::optional<std::string> scope);
    base::json::Value answer_question(std::optional<std::vector<std::vector<std::string>>> answers);
    base::json::Value plan_reply(bool approve, std::optional<std::string> feedback);
    base::json::Value set_permission_mode(qvx_api::PermissionMode);
    base::json::Value set_model(std::string_view id);
    base::json::Value set_agent(std::string_view name);
    // The composer's pickers (app/conversation/choices.cpp): each opening closes the mode menu.
    void open_agent_picker(ui::Window&);
    void open_model_picker(ui::Window&, RootCx&);
    void forget_session(std::string const& session_id, ui::Window&, RootCx&);

    // A folder the user picked is open: the sidebar's field goes, the session shown leaves when it
    // is another folder's, and a toast names the folder (services.cpp).
    void folder_picked(std::string const& folder, ui::Window&, RootCx&);
};
