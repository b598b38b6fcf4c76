#pragma once

// The composer of the active session, its completions, and the drafts of the sessions not shown
// and of no session. Its operations (composer.cpp) are its own, the drafts moved at a switch among
// them, but for taking the prompt and putting a rewound one back, which read the active session,
// and for the removal of the active session (sessions.cpp); those are the view model's.

#include <app/model/attachment.hpp>
#include <app/model/by_session.hpp>
#include <app/model/suggest.hpp>

#include <base/badge.hpp>
#include <base/error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace conversation {
class Composer;
}

namespace model {

// The composer of the active session. Its text is the one copy: the composer's field edits it in
// place, and `revision` counts the times the view model gave it another text itself (a session
// switched, a prompt sent or given back, a command's text), after which the field puts its caret
// at the end.
struct Composer {
    std::string text;
    std::vector<Attachment> attachments;
    std::vector<suggest::Suggestion> suggestions;
    std::uint64_t revision = 0;

    // Another text from the view model's side, counted when it differs (composer.cpp).
    void replace_text(std::string next);
    std::string take_text();
};

// What accepting a suggestion gives.
struct NewComposerText {
    std::string text;
};
struct RunSlashCommand {
    std::string name;
};
using Accepted = std::variant<NewComposerText, RunSlashCommand>;

class ComposerRecord {
public:
    // Its room alone writes its text: the field it binds edits the text in place, and a command's
    // text replaces it; the rest of it and the completions change by the operations below.
    Composer const& composer() const { return m_composer; }
    std::string& composer_text(base::Badge<conversation::Composer>) { return m_composer.text; }
    void set_composer_text(base::Badge<conversation::Composer>, std::string text)
    {
        m_composer.replace_text(std::move(text));
    }
    suggest::SuggestState const& suggest() const { return m_suggest; }
    BySession<std::string> const& drafts() const { return m_drafts; }

    std::optional<std::string> on_composer_changed();
    base::Expected<Accepted> accept_suggestion(std::optional<std::size_t> index);
    void dismiss_suggestions();
    void set_file_results(std::string_view query, std::vector<std::string> results);
    void add_attachment(Attachment);
    base::Expected<void> remove_attachment(std::size_t index);
    std::vector<Attachment> take_attachments();
    void restore_start_prompt(StartPrompt);
    // The highlighted suggestion moves one down or up, wrapping round.
    void step_suggestion(bool down);
    // A session's draft: the composer's text kept while another session shows, replaced, given a
    // file (in the place of one at the same path), or given back a prompt that was not sent.
    void set_draft(std::string const& id, std::string text);
    void attach_to_draft(std::string const& id, Attachment);
    void return_to_draft(std::string const& id, std::string text, std::vector<Attachment>);

protected:
    // The switch from one session (or none) to another: the composer's text and files become the
    // draft of the one left, the other's draft comes back in their place, the completions go.
    void switch_drafts(std::optional<std::string> const& from, std::optional<std::string> const& to);
    // A removed session's drafts.
    void forget_drafts(std::string const& id);

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // whose operations take the prompt and leave a removed session

    BySession<std::string> m_drafts;
    BySession<std::vector<Attachment>> m_draft_attachments;
    Composer m_composer;
    suggest::SuggestState m_suggest;
    // The composer left behind while no session was active, given back when none is
    // active again; never in the snapshot.
    std::string m_no_session_draft;
    std::vector<Attachment> m_no_session_attachments;
};

}
