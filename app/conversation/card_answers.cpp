// What the cards' answers are made of: the question card's answers from its draft and its
// submit.

#include <app/frame/frame.hpp>
#include <app/model/text.hpp>
#include <app/shell/root.hpp>
#include <app/widgets/text_field.hpp>

namespace {

using C = model::Command;

}

std::optional<std::vector<std::vector<std::string>>> Root::card_answers(
    qvx_api::QuestionRequest const& request, ui::App& app)
{
    auto at = question_drafts.find(request.id);
    if (at == question_drafts.end())
        return std::nullopt;
    auto const& d = at->second;
    std::vector<std::string> typed;
    for (auto const& field : d.custom_fields)
        typed.push_back(field.read(app).text);
    std::vector<std::vector<std::string>> answers;
    for (std::size_t i = 0; i < request.questions.size(); ++i) {
        auto labels = i < d.chosen.size() ? d.chosen[i] : std::vector<std::string> {};
        auto custom = i < typed.size() ? std::string(model::trim(typed[i])) : std::string();
        if (!custom.empty()) {
            if (!request.questions[i].multiple)
                labels.clear();
            labels.push_back(std::move(custom));
        }
        if (labels.empty())
            return std::nullopt;
        answers.push_back(std::move(labels));
    }
    return answers;
}

void Root::submit_question(ui::Window& w, RootCx& cx)
{
    if (!model.pending.question)
        return;
    auto request = *model.pending.question;
    auto answers = card_answers(request, cx.app());
    if (!answers) {
        show_toast("Answer every question first", w, cx);
        return;
    }
    dispatch(C::QuestionReply { std::move(*answers) }, Feedback::silent(), w, cx);
}
