// The composer: the token being completed and its suggestions, accepting them, and
// taking the text and attachments out for a prompt.

#include <app/model/refusal.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace {

    // The cap covers the built-in command too: for "/" it takes one place and leaves nine for the
    // engine's commands.
    constexpr std::size_t most_suggestions = 10;

    // Looks at decoded characters, because a single byte of a multi-byte UTF-8 character means
    // nothing by itself.
    bool has_white_space(std::string_view text)
    {
        for (char32_t c : characters(text))
            if (is_white_space(c))
                return true;
        return false;
    }

    // Finds the token that runs to the end of the text; the caret plays no part. The last '@' is
    // tried first, so "/review @src" completes a file. An '@' inside a word, or one with white
    // space after it, falls through to the slash check, which is why "/a@b" is still a command.
    std::optional<suggest::Token> token_in(std::string_view text)
    {
        if (auto at = text.rfind('@'); at != std::string_view::npos) {
            // Position 0 is settled first because back() below needs at least one character before
            // the '@'.
            bool starts_word = at == 0;
            if (!starts_word) {
                auto before = characters(text.substr(0, at));
                starts_word = is_white_space(before.back());
            }
            auto query = text.substr(at + 1);
            if (starts_word && !has_white_space(query))
                return suggest::FileMention { std::string(query), at };
        }
        // The slash has to be the first byte, and the first white space ends the completion:
        // "/review now" gives no token.
        if (text.starts_with('/') && !has_white_space(text.substr(1)))
            return suggest::SlashCommand { std::string(text.substr(1)) };
        return std::nullopt;
    }

    suggest::Suggestion file_suggestion(std::string const& path)
    {
        return { path, path, "", suggest::Kind::file };
    }

    // Puts the argument hint before the description with two spaces between, as in "[file]  Review
    // a change"; if one is missing or empty, the other stands alone.
    std::string detail_of(qvx_api::CommandInfo const& c)
    {
        auto description = c.description.value_or("");
        if (c.argument_hint && !c.argument_hint->empty())
            return description.empty() ? *c.argument_hint : *c.argument_hint + "  " + description;
        return description;
    }

}

// Rebuilds the suggestions from the text and returns the file query to look up. A bare "@" returns
// an empty string, which still asks for files, while a command or no token returns nothing. Files
// are offered at once from the results already held; set_file_results replaces them when newer
// ones arrive.
std::optional<std::string> ComposerRecord::on_composer_changed()
{
    auto token = token_in(m_composer.text);
    if (!token) {
        dismiss_suggestions();
        return std::nullopt;
    }
    // The comparison has to come before the new token is stored. An unchanged token keeps the
    // highlight where it was; another one starts again at the top.
    if (token != m_suggest.token)
        m_suggest.selected = 0;
    m_suggest.token = token;
    m_composer.suggestions.clear();
    std::optional<std::string> mention;
    if (auto const* slash = std::get_if<suggest::SlashCommand>(&*token)) {
        auto query = lower(slash->query);
        // Matches the start of the name without regard to case. The first offer of a value wins,
        // and the duplicate check does respect case.
        auto offer = [&](std::string_view name, std::string detail) {
            if (m_composer.suggestions.size() >= most_suggestions || !lower(name).starts_with(query))
                return;
            auto value = "/" + std::string(name);
            if (std::any_of(m_composer.suggestions.begin(), m_composer.suggestions.end(),
                    [&](suggest::Suggestion const& s) { return s.value == value; }))
                return;
            m_composer.suggestions.push_back({ value, value, std::move(detail), suggest::Kind::command });
        };
        // Offered before the engine's commands so that an engine command also named "clear" is the
        // one dropped as a duplicate.
        offer("clear", "Start a new session");
        for (auto const& c : m_suggest.commands) {
            std::string_view name = c.name;
            // Names may come with or without a slash; stripping them here makes "/release" and
            // "release" the same "/release".
            while (name.starts_with('/'))
                name.remove_prefix(1);
            offer(name, detail_of(c));
        }
    } else {
        auto const& file = std::get<suggest::FileMention>(*token);
        auto query = lower(file.query);
        for (auto const& path : m_suggest.file_results) {
            if (m_composer.suggestions.size() >= most_suggestions)
                break;
            // Files match anywhere in the path, unlike commands, which match at the start.
            if (lower(path).find(query) != std::string::npos)
                m_composer.suggestions.push_back(file_suggestion(path));
        }
        mention = file.query;
    }
    // Keeps the highlight inside the new list. The empty case is separate because size() - 1 would
    // wrap round to a huge number.
    m_suggest.selected = std::min(
        m_suggest.selected, m_composer.suggestions.empty() ? 0 : m_composer.suggestions.size() - 1);
    return mention;
}

// Takes the results of a lookup only if the text still asks for that exact query, so a late answer
// for "do" is dropped once the text says "@doc". The results are shown in the order given, without
// matching them again; all are kept, though only the first ten are shown.
void ComposerRecord::set_file_results(std::string_view query, std::vector<std::string> results)
{
    auto const* mention = m_suggest.token ? std::get_if<suggest::FileMention>(&*m_suggest.token) : nullptr;
    if (!mention || mention->query != query)
        return;
    m_suggest.file_results = std::move(results);
    m_composer.suggestions.clear();
    for (std::size_t i = 0; i < m_suggest.file_results.size() && i < most_suggestions; ++i)
        m_composer.suggestions.push_back(file_suggestion(m_suggest.file_results[i]));
    m_suggest.selected = std::min(
        m_suggest.selected, m_composer.suggestions.empty() ? 0 : m_composer.suggestions.size() - 1);
}

// Returns what the caller is to do and changes neither the text nor runs the command itself. With
// no index it takes the highlighted suggestion. Once an index is valid the completions are gone,
// even if the call then refuses.
base::Expected<Accepted> ComposerRecord::accept_suggestion(std::optional<std::size_t> index)
{
    auto at = index.value_or(m_suggest.selected);
    if (at >= m_composer.suggestions.size())
        return refuse("no suggestion to accept", base::ErrorKind::not_found);
    // The suggestion is copied and the token moved out before dismiss_suggestions clears both.
    auto chosen = m_composer.suggestions[at];
    auto token = std::move(m_suggest.token);
    dismiss_suggestions();
    if (chosen.kind == suggest::Kind::command) {
        std::string_view name = chosen.value;
        while (name.starts_with('/'))
            name.remove_prefix(1);
        return RunSlashCommand { std::string(name) };
    }
    auto const* mention = token ? std::get_if<suggest::FileMention>(&*token) : nullptr;
    if (!mention)
        return refuse("the suggestion no longer matches the text");
    // Everything from the '@' on is replaced: for "see @docs/gu" the '@' is at 4, so "see " is
    // kept and the result is "see @docs/guide.md ". The closing space ends the token, so the new
    // text starts no completion.
    auto text = m_composer.text.substr(0, std::min(mention->at, m_composer.text.size()));
    return NewComposerText { text + "@" + chosen.value + " " };
}

void ComposerRecord::dismiss_suggestions()
{
    m_suggest.token.reset();
    m_suggest.selected = 0;
    m_composer.suggestions.clear();
}

void ComposerRecord::step_suggestion(bool down)
{
    auto n = m_composer.suggestions.size();
    if (n == 0)
        return;
    // Adding n - 1 modulo n steps back without going below zero: from 0 of 3, (0 + 2) % 3 is 2.
    // The early return also keeps n = 0 away from the modulo.
    m_suggest.selected = (m_suggest.selected + (down ? 1 : n - 1)) % n;
}

// Overwrites whatever is there, where return_to_draft joins the two. The active session's text
// lives in the composer, not in m_drafts, hence the two ways.
void ViewModel::put_back_prompt(std::string const& id, std::string text)
{
    if (m_active_session_id == id)
        m_composer.replace_text(std::move(text));
    else
        set_draft(id, std::move(text));
}

void ComposerRecord::set_draft(std::string const& id, std::string text)
{
    m_drafts.insert_or_assign(id, std::move(text));
}

// A file at the same path is removed and the new one goes to the end, whereas add_attachment keeps
// the old one's place.
void ComposerRecord::attach_to_draft(std::string const& id, Attachment file)
{
    auto& list = m_draft_attachments[id];
    std::erase_if(list, [&](Attachment const& a) { return a.path == file.path; });
    list.push_back(std::move(file));
}

// The returned prompt goes before what was typed since: "a" given back to draft "b" makes "a\nb".
// An empty prompt leaves the draft as it was.
void ComposerRecord::return_to_draft(std::string const& id, std::string text, std::vector<Attachment> files)
{
    auto& draft = m_drafts[id];
    draft = draft.empty() ? std::move(text) : (text.empty() ? draft : text + "\n" + draft);
    for (auto& file : files)
        attach_to_draft(id, std::move(file));
}

void ComposerRecord::switch_drafts(
    std::optional<std::string> const& from, std::optional<std::string> const& to)
{
    // The field showing the text hears of it only when the text it shows is another.
    auto text = std::exchange(m_composer.text, {});
    // A copy is needed because the text is moved into a draft before the comparison at the end.
    auto const shown = text;
    auto attachments = std::exchange(m_composer.attachments, {});
    if (from) {
        // An empty composer erases the entry instead of storing an empty one, so no older draft
        // comes back later.
        if (attachments.empty())
            m_draft_attachments.erase(*from);
        else
            m_draft_attachments.insert_or_assign(*from, std::move(attachments));
        if (text.empty())
            m_drafts.erase(*from);
        else
            m_drafts.insert_or_assign(*from, std::move(text));
    } else {
        // What was typed with no session active waits for no session to be active again.
        m_no_session_draft = std::move(text);
        m_no_session_attachments = std::move(attachments);
    }
    // Saving has to come before loading, so that a switch to the same session gets its own text
    // back. The draft is moved out of the map, so an active session's text is held only by the
    // composer; with no draft the composer stays empty from the exchange above.
    if (to) {
        if (auto d = m_drafts.extract(*to))
            m_composer.text = std::move(d.mapped());
        if (auto a = m_draft_attachments.extract(*to))
            m_composer.attachments = std::move(a.mapped());
    } else {
        m_composer.text = std::exchange(m_no_session_draft, {});
        m_composer.attachments = std::exchange(m_no_session_attachments, {});
    }
    if (m_composer.text != shown)
        ++m_composer.revision;
    dismiss_suggestions();
}

void ComposerRecord::forget_drafts(std::string const& id)
{
    m_drafts.erase(id);
    m_draft_attachments.erase(id);
}

// Equal text leaves the revision alone, so the field does not move its caret for nothing.
void Composer::replace_text(std::string next)
{
    if (next == text)
        return;
    ++revision;
    text = std::move(next);
}

// The exchange leaves the text definitely empty, which a plain move would not promise.
std::string Composer::take_text()
{
    if (!text.empty())
        ++revision;
    return std::exchange(text, {});
}

// Takes only the text, along with the active session's draft and banner. The attachments stay
// until take_attachments is called.
std::string ViewModel::take_composer()
{
    if (m_active_session_id) {
        m_drafts.erase(*m_active_session_id);
        forget_banner(*m_active_session_id);
        sync_banner();
    }
    dismiss_suggestions();
    return m_composer.take_text();
}

// Replacing in place keeps the indexes of the other files, which remove_attachment relies on.
void ComposerRecord::add_attachment(Attachment a)
{
    auto same = std::find_if(m_composer.attachments.begin(), m_composer.attachments.end(),
        [&](Attachment const& b) { return b.path == a.path; });
    if (same != m_composer.attachments.end())
        *same = std::move(a);
    else
        m_composer.attachments.push_back(std::move(a));
}

base::Expected<void> ComposerRecord::remove_attachment(std::size_t index)
{
    if (index >= m_composer.attachments.size())
        return refuse("no attachment " + std::to_string(index), base::ErrorKind::not_found);
    m_composer.attachments.erase(m_composer.attachments.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

std::vector<Attachment> ComposerRecord::take_attachments()
{
    return std::exchange(m_composer.attachments, {});
}

// Puts the start prompt before anything typed meanwhile, on a line of its own. A restored file
// replaces one already attached at the same path.
void ComposerRecord::restore_start_prompt(StartPrompt start)
{
    if (m_composer.text.empty())
        m_composer.replace_text(std::move(start.text));
    else if (!start.text.empty())
        m_composer.replace_text(start.text + "\n" + m_composer.text);
    for (auto& a : start.attachments)
        add_attachment(std::move(a));
}

}
