#pragma once

// The answers being composed on the question card for one question request: kept by the root
// under the request's id so that they survive frames, session switches and other cards.

#include <ui/app.hpp>

#include <string>
#include <vector>

namespace text_field {
class TextField;
}

namespace conversation {

struct QuestionDraft {
    std::vector<std::vector<std::string>> chosen; // one list of labels per question, in the order chosen
    std::vector<ui::Entity<text_field::TextField>> custom_fields; // one "Other…" field per question
    std::vector<ui::Subscription> subscriptions; // to the fields' events; they end with the draft
};

}
