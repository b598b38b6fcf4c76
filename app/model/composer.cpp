// The composer: the token being completed and its suggestions, accepting them, and
// taking the text and attachments out for a prompt.

#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace {

    constexpr std::size_t most_suggestions = 10;

    bool has_white_space(std::string_view text)
    {
        for (char32_t c : characters(text))
            if (is_white_space(c))
                return true;
        return false;
    }

    std::optional<suggest::Token> token_in(std::string_view text)
    {
        if (auto at = text.rfind('@'); at != std::string_view::npos) {
            bool starts_word = at == 0;
            if (!starts_word) {
                auto before = characters(text.substr(0, at));
                starts_word = is_white_space(before.back());
            }
            auto query = text.substr(at + 1);
            if (starts_word && !has_white_space(query))
                return suggest::FileMention { std::string(query), at };
        }
        if (text.starts_with('/') && !has_white_space(text.substr(1)))
            return suggest::SlashCommand { std::string(text.substr(1)) };
        return std::nullopt;
    }

    suggest::Suggestion file_suggestion(std::string const& path)
    {
        return { path, path, "", suggest::Kind::file };
    }

    std::string detail_of(qvx_api::CommandInfo const& c)
    {
        auto description = c.description.value_or("");
        if (c.argument_hint && !c.argument_hint->empty())
            return description.empty() ? *c.argument_hint : *c.argument_hint + "  " + description;
        return description;
    }

}

std::optional<std::string> ViewModel::on_composer_changed()
{
    auto token = token_in(composer.text);
    if (!token) {
        dismiss_suggestions();
        return std::nullopt;
    }
    if (token != suggest.token)
        suggest.selected = 0;
    suggest.token = token;
    composer.suggestions.clear();
    std::optional<std::string> mention;
    if (auto const* slash = std::get_if<suggest::SlashCommand>(&*token)) {
        auto query = lower(slash->query);
        auto offer = [&](std::string_view name, std::string detail) {
            if (composer.suggestions.size() >= most_suggestions || !lower(name).starts_with(query))
                return;
            auto value = "/" + std::string(name);
            if (std::any_of(composer.suggestions.begin(), composer.suggestions.end(),
                    [&](suggest::Suggestion const& s) { return s.value == value; }))
                return;
            composer.suggestions.push_back({ value, value, std::move(detail), suggest::Kind::command });
        };
        offer("clear", "Start a new session");
        for (auto const& c : suggest.commands) {
            std::string_view name = c.name;
            while (name.starts_with('/'))
                name.remove_prefix(1);
            offer(name, detail_of(c));
        }
    } else {
        auto const& file = std::get<suggest::FileMention>(*token);
        auto query = lower(file.query);
        for (auto const& path : suggest.file_results) {
            if (composer.suggestions.size() >= most_suggestions)
                break;
            if (lower(path).find(query) != std::string::npos)
                composer.suggestions.push_back(file_suggestion(path));
        }
        mention = file.query;
    }
    suggest.selected
        = std::min(suggest.selected, composer.suggestions.empty() ? 0 : composer.suggestions.size() - 1);
    return mention;
}

void ViewModel::set_file_results(std::string_view query, std::vector<std::string> results)
{
    auto const* mention = suggest.token ? std::get_if<suggest::FileMention>(&*suggest.token) : nullptr;
    if (!mention || mention->query != query)
        return;
    suggest.file_results = std::move(results);
    composer.suggestions.clear();
    for (std::size_t i = 0; i < suggest.file_results.size() && i < most_suggestions; ++i)
        composer.suggestions.push_back(file_suggestion(suggest.file_results[i]));
    suggest.selected
        = std::min(suggest.selected, composer.suggestions.empty() ? 0 : composer.suggestions.size() - 1);
}

std::expected<Accepted, std::string> ViewModel::accept_suggestion(std::optional<std::size_t> index)
{
    auto at = index.value_or(suggest.selected);
    if (at >= composer.suggestions.size())
        return std::unexpected(std::string("no suggestion to accept"));
    auto chosen = composer.suggestions[at];
    auto token = std::move(suggest.token);
    dismiss_suggestions();
    if (chosen.kind == suggest::Kind::command) {
        std::string_view name = chosen.value;
        while (name.starts_with('/'))
            name.remove_prefix(1);
        return RunSlashCommand { std::string(name) };
    }
    auto const* mention = token ? std::get_if<suggest::FileMention>(&*token) : nullptr;
    if (!mention)
        return std::unexpected(std::string("the suggestion no longer matches the text"));
    auto text = composer.text.substr(0, std::min(mention->at, composer.text.size()));
    return NewComposerText { text + "@" + chosen.value + " " };
}

void ViewModel::dismiss_suggestions()
{
    suggest.token.reset();
    suggest.selected = 0;
    composer.suggestions.clear();
}

void ViewModel::set_draft(std::string const& id, std::string text)
{
    m_drafts.insert_or_assign(id, std::move(text));
}

void ViewModel::attach_to_draft(std::string const& id, Attachment file)
{
    auto& list = m_draft_attachments[id];
    std::erase_if(list, [&](Attachment const& a) { return a.path == file.path; });
    list.push_back(std::move(file));
}

void ViewModel::return_to_draft(std::string const& id, std::string text, std::vector<Attachment> files)
{
    auto& draft = m_drafts[id];
    draft = draft.empty() ? std::move(text) : (text.empty() ? draft : text + "\n" + draft);
    for (auto& file : files)
        attach_to_draft(id, std::move(file));
}

std::string ViewModel::take_composer()
{
    if (m_active_session_id) {
        m_drafts.erase(*m_active_session_id);
        m_banners.erase(*m_active_session_id);
        sync_banner();
    }
    dismiss_suggestions();
    return std::exchange(composer.text, {});
}

void ViewModel::add_attachment(Attachment a)
{
    auto same = std::find_if(composer.attachments.begin(), composer.attachments.end(),
        [&](Attachment const& b) { return b.path == a.path; });
    if (same != composer.attachments.end())
        *same = std::move(a);
    else
        composer.attachments.push_back(std::move(a));
}

std::expected<void, std::string> ViewModel::remove_attachment(std::size_t index)
{
    if (index >= composer.attachments.size())
        return std::unexpected("no attachment " + std::to_string(index));
    composer.attachments.erase(composer.attachments.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

std::vector<qvx_api::FileAttachment> ViewModel::take_attachments()
{
    std::vector<qvx_api::FileAttachment> out;
    for (auto& a : std::exchange(composer.attachments, {}))
        out.push_back(std::move(a.file));
    return out;
}

void ViewModel::restore_start_prompt(StartPrompt start)
{
    auto current = std::exchange(composer.text, {});
    if (current.empty())
        composer.text = std::move(start.text);
    else if (start.text.empty())
        composer.text = std::move(current);
    else
        composer.text = start.text + "\n" + current;
    for (auto& a : start.attachments)
        add_attachment(std::move(a));
}

}
