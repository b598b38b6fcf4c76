// The dictation room's operations on the UI thread and the transcription thread they start.

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/dictation/audio.hpp>
#include <app/dictation/capture.hpp>
#include <app/dictation/command.hpp>
#include <app/dictation/dictation.hpp>
#include <app/dictation/speech.hpp>
#include <app/model/active_session.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/json_write.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace dictation {

// Carries a dictation from opening the microphone to words in the composer or in a session's
// draft. `start` and `stop` run on the UI thread and hand the slow work to detached threads, which
// answer with the messages DictationStarted and DictationText; `started` and `text` take in those
// answers. The threads get copies or moved values and never touch the room's members. A start can
// be abandoned while the microphone is still opening, because its answer counts only when its
// generation is the latest and dictation is still active.
Dictation::~Dictation() = default;

namespace {

    // A command of blanks counts as none. `transcribe_audio` trims the same way, so the check in
    // `started` and the label set in `stop` agree with the route the words really take.
    bool has_command(std::optional<std::string> const& command)
    {
        return command && !base::text::trim(*command).empty();
    }

}

void Dictation::drop_recording()
{
    m_recording.reset();
    end_commands(Recordings::removed);
}

void Dictation::start(Services& s, ui::Window& w, RootCx& cx)
{
    auto& d = m_state;
    if (d.active)
        return;
    // Each start gets a new number: after start, stop, start, the first answer carries 1 while the
    // member holds 2, so it cannot pass for the second's.
    auto generation = ++m_generation;
    // The window's clock, which the bar reads.
    d.started = static_cast<ui::App&>(cx).now();
    // The words belong to the session in front now; `publish` compares against it and `stop` sends
    // it along with the recording.
    m_session = s.active_session().active_session_id();
    // An old error must go, since `tick` polls for a capture failure only while none is set.
    d.error.reset();
    d.active = true;
    m_began = true;
    // Without a sender in the services, a channel whose receiver is dropped at once stands in, so
    // the thread's code stays the same and its answer goes nowhere.
    auto sender = s.tx() ? *s.tx() : base::channel<Msg>().first;
    if (!spawn_detached([generation, t = std::move(sender)]() mutable {
            auto result = start_recording();
            (void)t.send(Msg::DictationStarted { std::move(result), generation });
        })) {
        d.active = false;
        m_began = false;
        d.started.reset();
        m_session.reset();
        d.error = std::string("Cannot start recording: ") + no_thread_text;
    }
    w.refresh();
}

void Dictation::started(Services& s, std::uint64_t generation, Outcome<std::shared_ptr<Recording>> result,
    ui::Window& w, RootCx& cx)
{
    auto& d = m_state;
    // A stale or abandoned start: its recording goes (destroying it ends the capture).
    if (generation != m_generation || !d.active)
        return;
    // Without a command and a model nothing could turn the words into text: told as the microphone
    // opens, not after the user has spoken; the recording goes.
    if (result && !has_command(m_command) && !model_path())
        result = std::unexpected(base::Error(base::ErrorKind::not_found, {}, no_model_text()));
    if (!result) {
        d.active = false;
        m_began = false;
        d.started.reset();
        m_session.reset();
        d.error = result.error().text();
        s.show_toast(result.error().text(), w, cx);
        return;
    }
    // Until here dictation is active with no recording; `stop` and `tick` both allow for that.
    m_recording = std::move(*result);
}

namespace {

    void transcribe_audio(std::shared_ptr<Recording> recording, std::optional<std::string> command,
        std::optional<std::string> session, MsgTx t)
    {
        // The capture is finished and this thread's hold on it released before the slow work of
        // resampling and transcribing.
        auto audio = recording->finish();
        recording.reset();
        auto samples = resample_16k(std::move(audio.samples), audio.sample_rate);
        auto result = [&]() -> base::Expected<std::string> {
            // The check reads the resampled audio, so its measure does not depend on the device:
            // 48,000 frames at 48 kHz arrive here as about 16,000 samples.
            if (auto refused = refusal(samples))
                return std::unexpected(base::Error(base::ErrorKind::other, {}, std::move(*refused)));
            if (command) {
                auto trimmed = base::text::trim(*command);
                if (!trimmed.empty())
                    return run_command(trimmed, samples);
            }
            return transcribe_in_process(std::move(samples));
        }();
        (void)t.send(Msg::DictationText { std::move(result), std::move(session) });
    }

}

void Dictation::stop(Services& s, ui::Window& w)
{
    auto& d = m_state;
    // Stop while only a transcription runs ends its command; a new recording's end ends the one
    // before, whose words would come after the new ones.
    end_commands();
    if (!d.active) {
        w.refresh();
        return;
    }
    d.active = false;
    m_began = false;
    d.started.reset();
    // Both members are emptied as they are taken, so nothing of this dictation is left for the
    // next one.
    auto recording = std::exchange(m_recording, nullptr);
    auto session = std::exchange(m_session, std::nullopt);
    // The microphone has not answered yet. There is nothing to transcribe, and `started` will drop
    // the late answer because `active` is now false.
    if (!recording) {
        w.refresh();
        return;
    }
    // Catches a failure that came after the last tick. What was recorded before it is still
    // transcribed.
    if (auto failure = recording->failure())
        d.error = std::move(*failure);
    auto sender = s.tx() ? *s.tx() : base::channel<Msg>().first;
    if (!spawn_detached(
            [recording, command = m_command, session = std::move(session), t = std::move(sender)]() mutable {
                transcribe_audio(std::move(recording), std::move(command), std::move(session), std::move(t));
            })) {
        d.error = std::string("Cannot transcribe the recording: ") + no_thread_text;
    } else {
        // Counted only once the thread exists, as only then will an answer come to `text` to count
        // it down.
        ++m_transcriptions;
        d.stoppable = has_command(m_command);
        auto line = d.stoppable ? base::text::trim(*m_command) : std::string_view("the speech model");
        // Only the program's word is shown: "stt --lang en {file}" gives "stt". With no space,
        // `find` returns npos and `substr` keeps the whole line.
        d.transcribing = std::string(d.stoppable ? line.substr(0, line.find(' ')) : line);
    }
    w.refresh();
}

namespace {

    bool on_boundary(std::string const& s, std::size_t i)
    {
        // UTF-8 continuation bytes have the top bits 10. In "é" (C3 A9) index 1 is inside the
        // character, while 0 and 2, the end, are boundaries.
        return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    }

    // Inserts at the field's caret when the field shows `text`, else at its end; the field then
    // shows the new text with the caret after the piece.
    Inserted into_field(ui::Entity<text_field::TextField> field, std::string const& text,
        std::string const& piece, ui::App& app)
    {
        std::size_t cursor = text.size();
        field.update(app, [&](text_field::TextField& f, text_field::TextField::Cx&) {
            // A reversed selection has its caret at the start. The offset is taken only when both
            // texts match, as it would mean nothing in another text.
            if (f.text() == text)
                cursor = f.selection_reversed ? f.selected_range.start : f.selected_range.end;
        });
        auto inserted = insert_text(text, cursor, piece);
        field.update(app, [&](text_field::TextField& f, text_field::TextField::Cx& c) {
            f.set_text(inserted.text, c);
            // The field's own text is measured after `set_text`, so the caret can't land past its
            // end or inside a character. With "Dear team" and the caret at 4, "Hello from the
            // microphone" leaves it at 30, before " team".
            auto at = std::min(inserted.cursor, f.text().size());
            if (on_boundary(f.text(), at)) {
                f.selected_range = { at, at };
                f.selection_reversed = false;
            }
        });
        return inserted;
    }

}

void Dictation::text(Services& s, std::optional<std::string> const& session,
    base::Expected<std::string> result, std::optional<ui::Entity<text_field::TextField>> const& field,
    ui::Window& w, RootCx& cx)
{
    // Every answer is counted, cancelled and failed ones too, so the label stays until the last
    // running transcription has answered.
    if (m_transcriptions > 0 && --m_transcriptions == 0) {
        m_state.transcribing.reset();
        m_state.stoppable = false;
    }
    if (!result && result.error().is(base::ErrorKind::cancelled))
        return;
    if (!result) {
        m_state.error = result.error().text();
        s.show_toast(result.error().text(), w, cx);
        return;
    }
    if (result->empty()) {
        s.show_toast("No speech recognized", w, cx);
        return;
    }
    auto const& active = s.active_session().active_session_id();
    // Words dictated with no session in front are placed only if there is still none.
    if (!session) {
        if (active)
            return;
    } else if (!active || *active != *session) {
        // A session without a draft counts as having an empty one; otherwise the words go after
        // what is there.
        auto at = s.composer_record().drafts().find(*session);
        auto draft = at == s.composer_record().drafts().end() ? std::string() : at->second;
        s.composer_record().set_draft(*session, insert_text(draft, draft.size(), *result).text);
        return;
    }

    // The composer: at the field's caret when it shows the model's text, else at the end.
    auto inserted = field ? into_field(*field, s.composer_record().composer().text, *result, cx)
                          : insert_text(s.composer_record().composer().text,
                              s.composer_record().composer().text.size(), *result);
    (void)s.execute(model::Command::SetComposer { std::move(inserted.text) }, w, cx);
}

void Dictation::tick(Services& s, ui::Window& w, RootCx& cx)
{
    auto& d = m_state;
    if (!d.active)
        return;
    // A failure is published once, as the error it sets closes this branch. Dictation stays active
    // until `stop`, which keeps the audio.
    if (!d.error && m_recording) {
        if (auto failure = m_recording->failure()) {
            d.error = std::move(*failure);
            s.publish(w, cx);
        }
    }
    w.refresh();
}

void Dictation::publish(Services& s, ui::Window& w)
{
    // `stop` clears both flags, so publishing again does nothing more.
    if (m_began && m_state.active && s.active_session().active_session_id() != m_session)
        stop(s, w);
}

// The reply is ok even when the microphone cannot be opened; that shows later in the state's
// error.
base::json::Value Dictation::run(Services& s, model::Command::StartDictation&, ui::Window& w, RootCx& cx)
{
    start(s, w, cx);
    return ok();
}

base::json::Value Dictation::run(Services& s, model::Command::StopDictation&, ui::Window& w, RootCx&)
{
    stop(s, w);
    return ok();
}

base::json::Value Dictation::run(Services& s, model::Command::ToggleDictation&, ui::Window& w, RootCx& cx)
{
    toggle(s, w, cx);
    return ok();
}

void Dictation::write_snapshot(base::json::Object& o) const
{
    o["dictation"]
        = base::json::Object { { "active", m_state.active }, { "error", model::opt(m_state.error) } };
}

}
