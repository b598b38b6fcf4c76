#pragma once

// Dictation: the microphone started and stopped on the UI thread, its start's result taken by
// generation, the capture failure polled each second, the stop when the session changes, and the
// text placed in the composer at the caret or in the session's draft. What the bar and the snapshot
// show of it (app/core/dictation_state.hpp) and the user's speech-to-text command are its own.

#include <app/core/command.hpp>
#include <app/core/dictation_state.hpp>
#include <app/core/msg.hpp>
#include <app/core/services.hpp>

#include <base/json/value.hpp>

#include <ui/app.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace text_field {
struct TextField;
}

namespace dictation {

struct Recording;

class Dictation {
public:
    Dictation() = default;
    Dictation(Dictation&&) noexcept = default;
    Dictation& operator=(Dictation&&) noexcept = default;
    ~Dictation();

    // Starts unless active; the microphone answers on a thread of its own.
    void start(Services&, ui::Window&, RootCx&);
    // The start's answer; one of an abandoned start is dropped.
    void started(
        Services&, std::uint64_t generation, Outcome<std::shared_ptr<Recording>>, ui::Window&, RootCx&);
    // Stops when active; the recording goes to a transcription thread.
    void stop(Services&, ui::Window&);
    void toggle(Services& s, ui::Window& w, RootCx& cx)
    {
        if (m_state.active)
            stop(s, w);
        else
            start(s, w, cx);
    }
    // The transcription's answer: an error shown, or the text placed. `field` is the composer's.
    void text(Services&, std::optional<std::string> const& session, base::Expected<std::string>,
        std::optional<ui::Entity<text_field::TextField>> const& field, ui::Window&, RootCx&);
    // The one-second tick: a capture failure shown; the bar's clock repainted.
    void tick(Services&, ui::Window&, RootCx&);
    // The publish step: another session in front stops dictation.
    void publish(Services&, ui::Window&);

    bool recording() const { return m_recording != nullptr; }
    // On quitting: the running recording is dropped, which ends its capture; nothing is transcribed,
    // and the commands still transcribing are ended, their recordings removed.
    void drop_recording();

    // What the bar, the palette and the keys read: whether it listens, since when, its last error.
    DictationState const& state() const { return m_state; }
    // The speech-to-text command of the settings (`dictationCommand`), taken when they load and
    // given back when they are saved.
    void use_command(std::optional<std::string> command) { m_command = std::move(command); }
    std::optional<std::string> const& command() const { return m_command; }

    // Its commands: the microphone started, stopped, or toggled.
    base::json::Value run(Services&, model::Command::StartDictation&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::StopDictation&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::ToggleDictation&, ui::Window&, RootCx&);
    // Its part of the automation snapshot, "dictation".
    void write_snapshot(base::json::Object&) const;

private:
    friend struct Testing;

    DictationState m_state;
    std::optional<std::string> m_command;
    std::shared_ptr<Recording> m_recording;
    std::optional<std::string> m_session;
    std::uint64_t m_generation = 0;
    // Transcriptions started and not yet answered.
    int m_transcriptions = 0;
    // Set from a start until its stop or its failure: the session rule applies to dictation this
    // room began, not to a state set from outside (the screens').
    bool m_began = false;
};

}
