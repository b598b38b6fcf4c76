// Background tasks: stopping a shell or a subagent, moving a foreground command of the agent to
// the background through the engine, messaging the subagent shown, and the outputs the pane shows.

#include <app/tasks/background.hpp>
#include <app/tasks/tasks.hpp>

#include <app/core/jobs.hpp>
#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_copies.hpp>
#include <app/model/active_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/clock.hpp>
#include <app/model/viewmodel.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <sys/types.h>

namespace tasks {

namespace {

    // Throughout these commands an empty optional means success and a string is the reason for a
    // refusal. This turns either into the reply.
    base::json::Value answered(std::optional<std::string> refused)
    {
        return refused ? err(*refused) : ok();
    }

}

base::json::Value Tasks::run(Services& s, model::Command::StopTask& c, ui::Window&, RootCx&)
{
    return answered(stop(s, c.id));
}

base::json::Value Tasks::run(Services& s, model::Command::BackgroundTask& c, ui::Window&, RootCx&)
{
    return answered(background(s, c.id));
}

base::json::Value Tasks::run(Services& s, model::Command::MessageSubagent& c, ui::Window&, RootCx&)
{
    return answered(message_subagent(s, std::move(c.text)));
}

std::uint32_t pid_max()
{
    // The kernel's own ceiling when the file cannot be read.
    constexpr std::uint32_t limit = 4194304;
    std::ifstream in("/proc/sys/kernel/pid_max");
    std::uint64_t value = 0;
    // A file that is missing or holds no number fails the read, and a value below 2 would leave no
    // id to signal, so both fall back to the ceiling.
    if (!(in >> value) || value < 2)
        return limit;
    // The value is read as 64 bits and capped before the cast. Cast first, a value such as
    // 4294967300 would be cut down to 4.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, limit));
}

std::optional<std::string> stop_shell(std::uint32_t pid)
{
    // Made before the signal is sent, so that no work on the text comes between `kill` and the
    // reading of `errno`.
    auto number = std::to_string(pid);
    if (pid < 2 || pid > pid_max())
        return base::text::fill("could not stop process {}: not a valid process id", number);
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0)
        return base::text::fill("could not stop process {}: {}", number, std::strerror(errno));
    // Success means that the signal was sent, not that the process has ended: a process may handle
    // SIGTERM or take its time.
    return std::nullopt;
}

// Takes one of two ways by the kind of the task: a subagent is stopped through the client of its
// session, a shell by a signal to its process from here. A task that cannot be stopped comes back
// from the model with the reason, which is passed on as it is.
std::optional<std::string> Tasks::stop(Services& s, std::string_view task_id)
{
    auto task = s.model().task_stop_target(task_id);
    if (!task)
        return task.error().text();
    if (task->kind == TaskKind::subagent) {
        auto c = s.client_for(task->session_id);
        if (!c || !s.tx())
            return std::string("server not ready");
        if (!jobs::stop(std::move(*c), task->session_id, *s.tx()))
            return std::string(no_thread_text);
        return std::nullopt;
    }
    // A shell can be known without its pid, and then there is nothing to signal.
    if (!task->pid)
        return std::string("the server did not report its process");
    return stop_shell(*task->pid);
}

std::optional<std::string> Tasks::background(Services& s, std::string_view task_id)
{
    // An engine whose ability is not known yet is treated like one that cannot do it, so the
    // request is refused, not tried.
    if (!s.catalogues().engine_backgrounds().value_or(false))
        return std::string("this velquin engine cannot move a running command to the background yet");
    // The id alone is not enough: a command that has ended or is already in the background is
    // refused in the same words as an unknown one.
    auto const& shells = s.active_copies().all_tasks();
    auto found = std::find_if(shells.begin(), shells.end(), [&](Task const& t) {
        return t.id == task_id && t.status == TaskStatus::running && !t.is_background;
    });
    if (found == shells.end())
        return base::text::fill("no running foreground command {}", task_id);
    auto c = s.client_for(found->session_id);
    if (!c || !s.tx())
        return std::string("server not ready");
    // The thread outlives this call, so it takes copies of the ids and of the sender. `found`
    // points into the list of tasks, which may have changed by the time the request is made.
    if (!spawn_detached([c = std::move(*c), session = found->session_id, id = found->id,
                            t = *s.tx()]() mutable {
            auto done = c.background_task(session, id);
            // Sent for success and failure alike, with the error only in the second case. The
            // return value below tells only that the thread was started.
            t.send(Msg::Backgrounded { id, done ? std::nullopt : std::optional(std::move(done).error()) });
        }))
        return std::string(no_thread_text);
    return std::nullopt;
}

std::optional<std::string> Tasks::message_subagent(Services& s, std::string text)
{
    auto const& model = s.active_session();
    // The message goes to the subagent in the docked side pane, so both the dock and a session in
    // it are required.
    if (!model.split().docked || !model.split().side_id)
        return std::string("no subagent is open");
    auto const& child = *model.split().side_id;
    std::optional<std::string> agent;
    std::optional<qvx_api::ModelRef> chosen;
    if (auto infos = model.message_infos().find(child); infos != model.message_infos().end()) {
        // Walks from the last message back and keeps the first agent and the first model it meets,
        // which may come from different messages. If the last one is a user message with agent `b`
        // and the one before it an assistant's with agent `a` and model `m`, the prompt goes out
        // with `b` and `m`. Where neither is found, the prompt is sent without them.
        for (auto it = infos->second.rbegin(); it != infos->second.rend(); ++it) {
            if (!agent && !it->agent.empty())
                agent = it->agent;
            if (!chosen && it->role == "assistant" && !it->model_id.empty())
                chosen = qvx_api::ModelRef { it->provider_id, it->model_id };
        }
    }
    auto c = s.client_for(child);
    if (!c || !s.tx())
        return std::string("server not ready");
    // Capturing `child` by value copies the id out of the model, so the detached thread holds no
    // reference into it.
    if (!spawn_detached(
            [c = std::move(*c), child, text = std::move(text), agent, chosen, t = *s.tx()]() mutable {
                // As every prompt: the turn's events reach only the streams open when it runs.
                jobs::await_stream(c, t);
                auto sent = c.prompt_with_extras(child, std::move(text), {}, chosen, agent, {});
                // Only a failure is reported from the thread; a prompt that was sent produces no
                // message here.
                if (!sent)
                    t.send(Msg::SubagentMessageFailed {
                        base::Error("Could not message the subagent", std::move(sent).error()) });
            }))
        return std::string(no_thread_text);
    return std::nullopt;
}

void Tasks::view_output(std::string task_id)
{
    m_output = std::move(task_id);
}

void Tasks::output_read(std::string const& task_id, Outcome<std::string> result)
{
    // Cleared whatever the result was. An id left in the set after a failure would keep counting
    // as being loaded.
    m_loading.erase(task_id);
    // A failure's text takes the place of the output, so the user sees the reason where the output
    // would be.
    std::string text = result ? std::move(*result)
                              : base::text::fill("Could not read the output: {}", result.error().text());
    // Replaces an earlier entry for the task and stamps it with the present time, for a failure as
    // well as for an output.
    m_outputs[task_id] = { std::move(text), model::now_ms() };
}

void Tasks::show_finished(bool shown)
{
    m_show_finished = shown;
}

}
