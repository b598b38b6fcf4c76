#pragma once

// Background tasks and subagents: stopping a task, moving a foreground command to the
// background, messaging the subagent shown, and the tasks pane with a shell's output and a
// subagent's own view. The task records the snapshot reads stay in the view model
// (`tasks::Task`, app/model/tasks.hpp); the pane keeps what it shows of them.

#include <app/core/editing.hpp>
#include <app/core/msg.hpp>
#include <app/core/services.hpp>
#include <app/model/tasks.hpp>
#include <app/model/transcript.hpp>
#include <app/tasks/rules.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace views {
struct Frame;
}

namespace tasks {

// How the subagent's view draws the pieces of its messages as the conversation draws its own:
// handed in by the caller that reaches both.
class Conversation {
public:
    using Place = std::pair<std::size_t, std::size_t>; // (message, part)

    virtual ui::AnyElement thinking(views::Frame&, model::Message const&, std::size_t part, bool live) = 0;
    virtual ui::AnyElement steps(
        views::Frame&, std::span<model::Message const> messages, std::span<Place const> run)
        = 0;
    virtual ui::AnyElement todo(views::Frame&, model::ToolPart const&) = 0;
    // The chips of a message's files, none without any.
    virtual std::optional<ui::AnyElement> files(views::Frame&, model::Message const&) = 0;
    // The turning spinner of a running turn, at this frame's time.
    virtual ui::AnyElement spinner(views::Frame&, std::string id) = 0;

protected:
    ~Conversation() = default;
};

class Tasks {
public:
    // Each gives the refusal's text, or none once the request is on its way.
    std::optional<std::string> stop(Services&, std::string_view task_id);
    std::optional<std::string> background(Services&, std::string_view task_id);
    std::optional<std::string> message_subagent(Services&, std::string text);
    // The same as the command table's steps, the refusal as the command's error.
    base::json::Value run(Services&, model::Command::StopTask&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::BackgroundTask&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::MessageSubagent&, ui::Window&, RootCx&);

    // The shell whose output the pane shows opened.
    void view_output(std::string task_id);
    // A shell's output read from the engine, or why it could not be.
    void output_read(std::string const& task_id, Outcome<std::string>);
    // Shows or hides the finished tasks.
    void show_finished(bool shown);
    // The message field of the subagent shown, made by the pane's frame.
    std::optional<Editing> const& subagent_field() const { return m_message; }

    // Once a second, drawn or not: while the pane shows the list, the opened output kept fresh;
    // true while a task runs, so that the pane's clocks are drawn again.
    bool tick(Services&);

    // The pane's column: the task list, or the subagent's view while one is docked.
    ui::AnyElement render(views::Frame&, Conversation&);

private:
    void ensure_subagent_field(views::Frame&);
    // Starts fetching an expanded shell's output when it is due.
    void fetch_output(Services&, Task const&, std::optional<ToolInfo> const&, double now);
    // The opened output is kept fresh whether or not its row is drawn.
    void keep_output_fresh(
        Services&, std::vector<Task> const& running, std::vector<Task> const& finished, double now);
    // The text an opened shell row shows.
    std::string shell_output(Task const&, std::optional<ToolInfo> const&) const;
    ui::AnyElement shell_detail(
        views::Frame&, std::string const& n, Task const&, std::optional<ToolInfo> const&);

    ui::AnyElement list_view(views::Frame&);
    ui::AnyElement task_row(views::Frame&, std::size_t index, Task const&, double now);
    ui::AnyElement finished_head(views::Frame&, std::vector<Task> const& finished);
    ui::AnyElement subagent_view(views::Frame&, Conversation&);
    void add_brief(views::Frame&, ui::Div& body, std::string const& brief);

    // The shell whose output is open, the outputs read (text and when) and those being read.
    std::optional<std::string> m_output;
    std::map<std::string, std::pair<std::string, double>, std::less<>> m_outputs;
    std::set<std::string, std::less<>> m_loading;
    std::optional<Editing> m_message;
    // What was typed for a subagent no longer shown, by its session id, until it is shown again.
    std::map<std::string, std::string, std::less<>> m_drafts;
    bool m_show_finished = false;
    bool m_brief_expanded = false;
    // Repaints while the subagent shown runs, so that its spinner turns.
    std::optional<ui::Task<void>> m_spin;
};

}
