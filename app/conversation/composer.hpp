#pragma once

// The composer and what waits for the user's answer at the live end of a turn: the message field
// with its placeholder and file search, the slash commands, attaching files, the agent and model
// pickers, the permission-mode menu and the usage popover; the plan, permission and question cards
// with their focus and the question's drafts, and the repaint ticker of a running turn. The rest of
// the window is reached through the services each operation is handed.

#include <app/conversation/draft.hpp>
#include <app/core/editing.hpp>
#include <app/core/reply.hpp>
#include <app/core/services.hpp>

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
namespace text_field {
class TextField;
struct TextFieldEvent;
}
namespace markdown {
struct Handlers;
}
namespace steps {
struct Call;
}

namespace conversation {

class Transcript;

// What the view that places the composer builds in it, each when the composer comes to it: the
// toolbar under the card (the pills and the context ring), and the pill above the card while
// background commands run.
struct ComposerAround {
    std::function<ui::AnyElement()> toolbar;
    std::function<std::optional<ui::AnyElement>()> background_pill;
};

class Composer {
public:
    // The focus handles of the agent picker and the cards come from the window.
    explicit Composer(ui::Window&);

    // The message field, made on the first frame; none before it.
    std::optional<ui::Entity<text_field::TextField>> const& field() const { return m_field; }
    std::optional<ui::FocusHandle> focus_handle(ui::App&) const;
    // Makes the field on the first frame, bound to the model's text (the one copy, which the field
    // edits in place), then keeps it showing the placeholder.
    void frame_start(Services&, views::Frame&);
    // After the view model gave the text another value itself, the field's caret goes to its end
    // and its undo history is emptied; publish and every frame ask.
    void publish(Services&, ui::App&);
    // The composer block: the card with the dictation bar, the attachments, the field with its
    // suggestions and its buttons, then the toolbar (composer_view.cpp).
    ui::AnyElement render(views::Frame&, ComposerAround const&);
    std::string const& placeholder() const { return m_placeholder; }
    void set_placeholder(std::string text) { m_placeholder = std::move(text); }
    // A frame focuses the field once asked.
    void request_focus() { m_focus_requested = true; }
    bool focus_requested() const { return m_focus_requested; }
    bool take_focus_request() { return std::exchange(m_focus_requested, false); }

    // The composer's steps of the command table, which the shell forwards to (composer_steps.cpp):
    // its text, suggestions, focus and attachments, sending, the answers to the agent's requests,
    // the session's mode, model and agent, code blocks and review comments.
    base::json::Value run(Services&, model::Command::SetComposer&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::AcceptSuggestion&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::FocusComposer&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::AttachFile&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::RemoveAttachment&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::Send&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::PermissionReply&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::PermissionAllowAllSites&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::QuestionReply&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::QuestionReject&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SetPermissionMode&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SetModel&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::OpenModelPicker&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SetAgent&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::OpenAgentPicker&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::PlanReply&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::CopyCodeBlock&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::AddDiffComment&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::RemoveDiffComment&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SendReview&, ui::Window&, RootCx&);

    // Sending (post.cpp). Send with no session starts one in the active project holding the
    // composer's prompt; an answer when nothing went. A prompt is posted on a worker once the event
    // stream is there: a refused one goes back to its composer, one the engine may have taken is
    // kept aside.
    std::optional<base::json::Value> start_from_composer(Services&, Reply, ui::Window&, RootCx&);
    // The one send rule: what the composer holds goes to the active session, a slash command run,
    // else the prompt posted with its attachments; `reply` hears how it went. Send runs it, and so
    // does a new session once it holds the prompt it was started with.
    base::json::Value send_to_active(Services&, std::optional<Reply>, ui::Window&, RootCx&);
    // The composer's "/clear": its text taken and a new session started in the active project;
    // when none starts the text goes back and the error is shown.
    base::json::Value clear(Services&, ui::Window&, RootCx&);
    static void post_prompt(Services&, qvx_api::Client, std::string session_id, std::string text,
        std::vector<model::Attachment>, std::optional<Reply>);
    // The prompts, commands and session starts waiting for the event stream to connect, each held
    // and let go by `Msg::Sending`: Send reads "Sending…" meanwhile.
    bool sending() const { return m_sending > 0; }
    void note_sending(bool held);
    // A prompt the engine did not confirm is kept aside, never given back as unsent (it may run
    // yet, and would run twice) until its user message arrives, or until the engine, answering
    // again, shows twice a bound apart that its session holds no user message since it was sent
    // (`sent_at`, ms since the epoch): then it goes back to its composer.
    void keep_aside(Services&, RefusedPrompt, double sent_at, ui::Window&, RootCx&);
    void settle_aside(qvx_api::Event const&);
    void aside_settled(Services&, std::uint64_t serial, bool taken, ui::Window&, RootCx&);
    // A prompt that did not go, back in its session's composer or draft, merged with what was
    // typed since.
    void give_back(Services&, RefusedPrompt);
    // The answers to the pending requests and the session's choices, each sent on a worker
    // (answers.cpp).
    base::json::Value reply_permission(Services&, qvx_api::PermissionReply, std::optional<std::string> scope);
    base::json::Value answer_question(
        Services&, std::optional<std::vector<std::vector<std::string>>> answers);
    base::json::Value plan_reply(Services&, bool approve, std::optional<std::string> feedback);
    static base::json::Value set_permission_mode(Services&, qvx_api::PermissionMode);
    base::json::Value set_model(Services&, std::string_view id);
    base::json::Value set_agent(Services&, std::string_view name);

    // The slash command typed: its name and the rest, when the server offers it (or it is "clear")
    // and nothing is attached (send.cpp).
    static std::optional<std::pair<std::string, std::string>> command(model::ViewModel const&);
    base::json::Value run_slash_command(Services&, std::string name, std::string rest, ui::Window&, RootCx&);
    // The file search that follows every edit; only the latest edit's search is answered.
    void changed(Services&);
    // Reads and classifies the file on a worker; `Msg::Attached` brings it back (attach.cpp). A
    // file of the window's own making (a pasted picture) goes at once when it is refused.
    enum class Refused : std::uint8_t { kept, removed };
    static void attach_file(Services&, std::string path, Reply, Refused = Refused::kept);

    // The pickers (choices.cpp): each opening closes the mode menu. A close asks the overlays to
    // give the focus back; false when it was not open.
    void open_agent_picker(Services&, ui::Window&);
    void open_model_picker(Services&, ui::Window&, RootCx&);
    bool close_agent_picker(Services&);
    bool close_model_picker(Services&);
    std::optional<std::uint64_t> agent_highlight() const { return m_agent_highlight; }
    // The highlighted agent moves one row, around the list of `count`.
    void step_agent_highlight(std::size_t count, bool down);
    std::optional<Editing> const& model_search() const { return m_model_search; }
    ui::FocusHandle const& agent_picker_focus() const { return m_agent_picker_focus; }
    // Closes the pickers and the popover open (the permission-mode menu and the usage popover are
    // the overlays' store's `Popover` slot) without giving focus back; true when one was open.
    bool close_popovers(Services&);
    // A picker as a screen draws it.
    void show_agent_picker(std::uint64_t highlighted) { m_agent_highlight = highlighted; }
    void show_model_search(Editing field) { m_model_search = std::move(field); }

    // The last item of the transcript: the cards that wait for the user in the order plan,
    // permission, question, then the live row of a running turn (live_tail.cpp).
    ui::AnyElement render_tail(views::Frame&, Transcript&);
    // The question card's answers from its draft (none while a question has none), and its submit
    // (cards.cpp); an option row pressed, one event of question i's own field.
    std::optional<std::vector<std::vector<std::string>>> card_answers(
        qvx_api::QuestionRequest const&, ui::App&) const;
    void submit_question(Services&, ui::Window&, RootCx&);
    void choose_option(std::string const& request_id, std::string const& label, std::size_t question,
        bool multiple, ui::Window&, RootCx&);
    void question_field_event(Services&, std::string const& request_id, std::size_t question, bool multiple,
        text_field::TextFieldEvent const&, ui::Window&, RootCx&);
    // The drafts of the question requests by id; an answered request's goes with it.
    conversation::QuestionDraft* draft(std::string_view request_id);
    void keep_draft(std::string request_id, QuestionDraft);
    void forget_draft(std::string const& request_id) { m_question_drafts.erase(request_id); }
    // The plan's feedback field stays for the next plan, emptied.
    void clear_plan_feedback(ui::App&);

private:
    friend struct Cards;

    // Focus targets of the cards and the agent picker, made in this order.
    ui::FocusHandle m_permission_focus;
    ui::FocusHandle m_question_focus;
    ui::FocusHandle m_agent_picker_focus;

    // The field, the placeholder publish keeps in step, and the field's events.
    std::optional<ui::Entity<text_field::TextField>> m_field;
    std::string m_placeholder = "Describe a task or ask a question";
    ui::Subscription m_watch;
    // The model's count of its own changes of the text when the field last followed it.
    std::uint64_t m_text_revision = 0;
    bool m_focus_requested = false;
    // Sending: the holds on the event stream, and the prompts kept aside.
    int m_sending = 0;
    struct PromptAside {
        RefusedPrompt prompt;
        std::uint64_t serial = 0;
    };
    std::vector<PromptAside> m_prompts_aside;
    std::uint64_t m_asides = 0;
    // Ends a file search that an edit made since has overtaken.
    std::shared_ptr<std::atomic<std::uint64_t>> m_mention_generation
        = std::make_shared<std::atomic<std::uint64_t>>(0);

    // The model picker's search field and the agent picker's highlighted row, each set while open.
    std::optional<Editing> m_model_search;
    std::optional<std::uint64_t> m_agent_highlight;

    // The cards: the plan's feedback field, the requests that took the focus, the question's drafts.
    std::optional<Editing> m_plan_feedback;
    std::optional<std::string> m_permission_focused;
    std::optional<std::string> m_question_focused;
    std::map<std::string, QuestionDraft, std::less<>> m_question_drafts;
    // Repaints while the active session runs.
    std::optional<ui::Task<void>> m_live_ticker;
};

}
