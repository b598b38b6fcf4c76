#pragma once

// The transcript of the active session and what the window keeps of it: its loading (the store
// first, then the engine; reloads asked for during one collapsed into one more; the events held
// while one is in flight), the older pages and the split view's loads, the rows opened or closed
// by hand, the chapter list and a pending jump to a prompt; and its drawing: the list kept in step
// with the messages, each message, the runs of tool steps with their details, thinking blocks and
// subagents' reports. The messages themselves are the view model's (app/model/).

#include <app/core/msg.hpp>
#include <app/core/services.hpp>
#include <app/model/coalesced.hpp>
#include <app/model/transcript.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {
class Window;
}
namespace views {
struct Frame;
}
namespace steps {
struct Call;
struct Entry;
}

namespace conversation {

using StepPlace = std::pair<std::size_t, std::size_t>; // (message, part)

// What the transcript's rows show that the composer's side draws, handed by the view that places
// the list: the chips of a message's files (none without any), a reply's todo card, and the last
// item, the cards that wait for the user and the live row.
struct Around {
    std::function<std::optional<ui::AnyElement>(views::Frame&, model::Message const&)> files;
    std::function<ui::AnyElement(views::Frame&, model::ToolPart const&)> todo;
    std::function<ui::AnyElement(views::Frame&)> tail;
};

// The call of the active transcript that runs now, if any: its last part, while the session runs.
std::optional<StepPlace> live_call(model::ViewModel const&);
// The folder the steps' titles and a turn's changed files show paths against.
std::string steps_folder(Services const&);

class Transcript {
public:
    // The engine's on-disk store, read before the engine answers a first view (none: not read).
    void use_store(std::optional<std::filesystem::path> folder) { m_store = std::move(folder); }
    // Reloads the active transcript on a worker; one asked for while another is in flight runs once
    // more after it (loading.cpp).
    void refresh(Services&);
    // Loads the split view's other session.
    void refresh_split(Services&);
    // Pages older messages of the active session in, by raising its limit.
    void load_earlier(Services&, RootCx&);
    // A load answered: the store's answer counts only for a first view still waiting, the engine's
    // replaces it, and the events held during the load are applied again where they are newer.
    void loaded(Services&, Msg::TranscriptLoaded&);
    // An event applied while a reload is in flight, kept to be applied onto its answer.
    void hold(qvx_api::Event const& event);
    // What the transcript keeps for a session that goes: its page limit.
    void forget(std::string const& session_id) { m_message_limits.erase(session_id); }
    // Older messages are left to page in; a page of them is on its way.
    bool has_earlier() const { return m_has_earlier; }
    bool earlier_loading() const { return m_earlier_loading; }
    // The session whose store answer would still be shown.
    std::optional<std::string> const& loading_session() const { return m_loading_session; }
    // The paging and a load from the store, as the screens and tests stage them.
    void stage_paging(bool has_earlier, bool loading);
    void stage_load(std::string session_id) { m_loading_session = std::move(session_id); }

    // A step, group, live output or report by its key, opened or closed by hand; none while it
    // follows the transcript view. A new view forgets them all, thinking blocks too.
    std::optional<bool> step_open(std::string_view key) const;
    void set_step_open(std::string key, bool open)
    {
        m_expanded_steps.insert_or_assign(std::move(key), open);
    }
    void forget_opened();

    // The files the session's turns created, in the order they first appear (the rail's): the
    // transcript is walked again only when it or the project folder moved.
    std::vector<std::string> const& created_files(Services const&);

    // The chapter list of the title bar, the overlays' store's `Popover::chapters`: opened through
    // the command, which a session without prompts refuses, or closed (chapters.cpp).
    void toggle_chapters(Services&, ui::Window&, RootCx&);
    // A jump to a prompt, taken by the next frame's list.
    void jump_to(std::string message_id) { m_scroll_to = std::move(message_id); }
    // What goes when another session is shown: the chapter list and a pending jump.
    void leave_session(Services&);

    // The list kept in step with the transcript before the frame draws it, and the element that
    // holds it (list.cpp).
    void sync_list(views::Frame&);
    ui::AnyElement render(views::Frame&, Around);
    // Row i of the list: a message, a stretch of a long reply or the live tail; the first row also
    // carries the control that loads earlier messages (item.cpp).
    ui::AnyElement item(views::Frame&, std::size_t row, Around const&);
    // A run of tool steps from the messages, the call that runs now left to the live row
    // (steps_list.cpp).
    ui::AnyElement tools(views::Frame&, std::span<model::Message const> messages,
        std::optional<StepPlace> live, std::span<StepPlace const> run);
    // An opened step's detail by kind (steps_detail.cpp), none when it has nothing to show.
    std::optional<ui::AnyElement> step_detail(
        views::Frame&, std::string const& key, steps::Call const&, std::string_view folder);
    // A reasoning part as a foldable thinking block (thinking.cpp).
    ui::AnyElement thinking(views::Frame&, model::Message const&, std::size_t part, bool live);

private:
    std::optional<ui::AnyElement> message_row(
        views::Frame&, std::size_t index, std::size_t row, Around const&);
    ui::AnyElement load_earlier_row(views::Frame&);
    ui::AnyElement step(
        views::Frame&, std::string const& key, steps::Call const&, std::string_view folder, bool in_group);
    ui::AnyElement group(
        views::Frame&, std::vector<steps::Entry> const&, std::string const& key, std::string_view folder);
    std::optional<ui::AnyElement> subagent_report(views::Frame&, std::string const& key, steps::Call const&);

    std::optional<std::filesystem::path> m_store;
    model::Coalesced m_coalesced;
    std::optional<std::string> m_loading_session;
    std::vector<qvx_api::Event> m_held_events;
    // The limit of each session's next load, raised page by page.
    std::map<std::string, std::uint64_t, std::less<>> m_message_limits;
    std::optional<std::string> m_scroll_to;
    std::map<std::string, bool, std::less<>> m_expanded_steps;
    std::map<std::string, bool, std::less<>> m_expanded_thinking;
    bool m_has_earlier = false;
    bool m_earlier_loading = false;
    struct Created {
        std::uint64_t revision = 0;
        std::string folder;
        std::vector<std::string> files;
    };
    std::optional<Created> m_created;
};

}
