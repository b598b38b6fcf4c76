// The composer's side of sending: a leading slash command run on the server, and the file
// search that follows every edit.

#include <app/conversation/composer.hpp>

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/suggest.hpp>
#include <app/model/viewmodel.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace conversation {

// Decides whether the composer text is a slash command, runs one away from the calling thread, and
// searches files for the text being typed. The name and rest that command() returns are what
// run_slash_command() takes; it diverts "clear" to clear() and hands other names to a detached
// job. Jobs own what they use, client and sender included, and report back only by sending a Msg.
// clear() puts the composer back when a session could not be started and then calls changed(), as
// an edit would. Searches share one generation counter, by which an older job sees that a newer
// one has begun.
std::optional<std::pair<std::string, std::string>> Composer::command(model::ViewModel const& model)
{
    // The result has room for a name and a rest only, so text sent with attachments is never read
    // as a command.
    if (!model.composer().attachments.empty())
        return std::nullopt;
    auto split = suggest::split_command(model.composer().text);
    if (!split || split->name.empty())
        return std::nullopt;
    std::pair<std::string, std::string> found { std::string(split->name), std::string(split->rest) };
    // Accepted without asking the server's list, because run_slash_command() handles this name
    // itself.
    if (found.first == "clear")
        return found;
    for (auto const& c : model.suggest().commands) {
        std::string_view name = c.name;
        // Listed names may carry slashes of their own: "/review" and "review" both match a typed
        // name of "review".
        while (name.starts_with('/'))
            name.remove_prefix(1);
        if (name == found.first)
            return found;
    }
    // A "/" the server does not know starts an ordinary prompt.
    return std::nullopt;
}

// An ok here means only that the job was started. A command the server refuses later comes back as
// Msg::CommandFailed, so callers must not take ok for success.
base::json::Value Composer::run_slash_command(
    Services& s, std::string name, std::string rest, ui::Window& window, RootCx& cx)
{
    auto& model = s.model();
    if (name == "clear")
        return clear(s, window, cx);
    if (!model.active_session_id())
        return err("no active session");
    if (model.stop_target()) {
        s.show_toast("Stop the current response first", window, cx);
        return err("a turn is running");
    }
    auto id = *model.active_session_id();
    auto c = s.client_for(id);
    // This is the last check before the composer is emptied; a refusal up to here leaves the typed
    // text where it was.
    if (!c || !s.tx())
        return err("server not ready");
    (void)model.take_composer();
    // The chosen model and agent are read now, on the calling thread, so a later change of choice
    // does not alter a command already sent.
    bool started = spawn_detached(
        [c = std::move(*c), id, name, rest = std::move(rest), chosen = model.chosen_model_for_active(),
            agent = model.chosen_agent_for_active(), t = *s.tx()]() mutable {
            jobs::await_stream(c, t);
            if (auto r = c.session_command(id, name, std::move(rest), chosen, agent); !r) {
                std::fprintf(stderr, "cannot run /%s: %s\n", name.c_str(), r.error().text().c_str());
                // Told in the toast without its cause, which the log line keeps.
                t.send(Msg::CommandFailed { base::Error(r.error().kind(), {}, "/" + name + " failed") });
            }
        });
    if (!started)
        return err(no_thread_text);
    return ok();
}

base::json::Value Composer::clear(Services& s, ui::Window& window, RootCx& cx)
{
    model::StartPrompt taken { s.model().take_composer(), {} };
    // No answer means there is nothing to report and the composer stays empty; any answer puts the
    // taken prompt back.
    auto answered = s.clear_session(taken);
    if (!answered)
        return ok();
    s.composer_record().restore_start_prompt(std::move(taken));
    changed(s);
    // These pointers look into the answer, so the toast text must be built before the answer is
    // moved out at the end.
    auto const* object = answered->if_object();
    auto const* error = object ? object->if_contains("error") : nullptr;
    if (error && error->is_string())
        s.show_toast(
            base::text::fill("Could not start a session: {}", std::string(error->get_string())), window, cx);
    return std::move(*answered);
}

void Composer::changed(Services& s)
{
    auto query = s.composer_record().on_composer_changed();
    if (!query || !s.client() || !s.tx())
        return;
    // If the counter stood at 4, this search becomes 5, and a job still holding 4 finds itself
    // stale at its next check.
    auto generation = ++*m_mention_generation;
    bool started = spawn_detached([c = *s.client(), folder = s.project_dir(), query = std::move(*query),
                                      counter = m_mention_generation, generation, t = *s.tx()]() mutable {
        // Typing on within the pause makes this search stale before it asks anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (counter->load() != generation)
            return;
        auto found = c.find_files(folder, query, 50);
        if (!found) {
            std::fprintf(stderr, "cannot search files: %s\n", found.error().text().c_str());
            return;
        }
        // Checked a second time because the search itself takes time, and a newer one may have
        // begun while it ran.
        if (counter->load() == generation)
            t.send(Msg::FileSuggestions { std::move(query), std::move(*found) });
    });
    (void)started;
}

}
