// The engine's life seen from the window: an engine that has ended is started again when
// something needs it, and what needs it meanwhile (a prompt, a new session, a retry) waits for
// it, shown as sending, rather than being refused.

#include <app/shell/dispatch.hpp>

#include <app/conversation/composer.hpp>
#include <app/core/server_slot.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/viewmodel.hpp>
#include <app/settings/engine_thread.hpp>

#include <base/text.hpp>

#include <cstdio>

void Dispatch::engine_restarting()
{
    auto& server = r.catalogues().server({});
    server.status = model::ServerStatus::starting;
    server.error.reset();
}

// None means a caller may hold its work: a client is there, a start is under way, or one was just
// asked for. A text means no engine will come, and callers return it without holding anything.
std::optional<std::string> Root::engine_coming(ui::Window& window, RootCx& cx)
{
    auto const& server = catalogues().server();
    // A start under way is not repeated, so three prompts sent while the engine starts cause one
    // start and wait together.
    if (client() || server.status == model::ServerStatus::starting)
        return std::nullopt;
    // One that runs but will not take this window (it refused the event stream) is not replaced.
    if (core::server_pid() || !tx())
        return server.error.value_or("server not ready");
    // The start may be refused here; the refusal's text then becomes the caller's answer.
    // Otherwise it yields the serial and the delay handed to the spawned start.
    auto start = engine_life.begin(engine::Life::Clock::now());
    if (!start)
        return start.error();
    if (start->delay.count() > 0)
        std::fprintf(
            stderr, "engine: starting it again in %lld ms\n", static_cast<long long>(start->delay.count()));
    else
        std::fprintf(stderr, "engine: starting it again\n");
    // Marks the status as starting before the delayed start is spawned, so a further call during
    // the delay returns early above.
    Dispatch { *this, window, cx }.engine_restarting();
    engine::spawn_start(*tx(), start->serial, start->delay);
    return std::nullopt;
}

std::optional<std::string> Root::await_engine(model::Command command, ui::Window& window, RootCx& cx)
{
    if (auto why = engine_coming(window, cx))
        return why;
    held_for_engine.emplace_back(std::move(command));
    return std::nullopt;
}

std::optional<std::string> Root::await_engine(
    std::optional<std::string> session_id, model::StartPrompt prompt, ui::Window& window, RootCx& cx)
{
    // Must come before engine_coming, which would accept the prompt while the status still reads
    // starting.
    if (nothing_to_start && !client())
        return catalogues().server().error.value_or("server not ready");
    if (auto why = engine_coming(window, cx))
        return why;
    held_for_engine.emplace_back(HeldPrompt { std::move(session_id), std::move(prompt) });
    // Each held prompt notes one sending here; release_held and give_back_held take it back once
    // per prompt. Held commands don't touch it.
    composer.note_sending(true);
    return std::nullopt;
}

namespace {

// The text of a refusal, or none for a command that went.
std::optional<std::string> refusal(base::json::Value const& answer)
{
    // An answer that is no object, or whose error is not a string, counts as gone through.
    auto const* object = answer.if_object();
    auto const* error = object ? object->if_contains("error") : nullptr;
    if (error && error->is_string())
        return std::string(error->get_string());
    return std::nullopt;
}

}

void Root::release_held(ui::Window& window, RootCx& cx)
{
    // The list is emptied before the loop, so anything held again by a command run below joins a
    // fresh list instead of changing the one being walked.
    auto held = std::exchange(held_for_engine, {});
    for (auto& item : held) {
        if (auto* command = std::get_if<model::Command>(&item)) {
            if (auto why = refusal(execute(std::move(*command), window, cx)))
                show_toast(*why, window, cx);
            continue;
        }
        auto& p = std::get<HeldPrompt>(item);
        composer.note_sending(false);
        if (p.session_id) {
            if (auto c = client_for(*p.session_id)) {
                model().note_send(*p.session_id);
                conversation::Composer::post_prompt(*this, std::move(*c), *p.session_id,
                    std::move(p.prompt.text), std::move(p.prompt.attachments), std::nullopt);
                continue;
            }
        } else {
            auto [reply, rx] = reply_channel();
            // The prompt is passed without a move because its text and attachments are still
            // needed below if an answer comes back. No answer counts as started.
            auto answered = start_session(p.prompt, std::move(reply));
            if (!answered)
                continue;
        }
        // Reached when the session has no client or the new session was not started; the continues
        // above skip it for prompts that went.
        composer.give_back(*this,
            RefusedPrompt { p.session_id.value_or(""), std::move(p.prompt.text),
                std::move(p.prompt.attachments),
                base::Error(base::ErrorKind::other, {}, "server not ready") });
        show_toast("Could not send the prompt: it is back in the composer", window, cx);
    }
}

// Held commands are dropped with the list; only prompts have text to return.
void Root::give_back_held(std::string const& why, ui::Window& window, RootCx& cx)
{
    auto held = std::exchange(held_for_engine, {});
    bool prompts = false;
    for (auto& item : held)
        if (auto* p = std::get_if<HeldPrompt>(&item)) {
            composer.note_sending(false);
            composer.give_back(*this,
                RefusedPrompt { p->session_id.value_or(""), std::move(p->prompt.text),
                    std::move(p->prompt.attachments), base::Error(base::ErrorKind::other, {}, why) });
            prompts = true;
        }
    // One toast covers all prompts: two held prompts are both given back, but the reason shows
    // once.
    if (prompts)
        show_toast(base::text::fill("The engine did not start: the prompt is back in the composer ({})", why),
            window, cx);
}
