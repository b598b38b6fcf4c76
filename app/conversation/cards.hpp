#pragma once

// The cards at the live end of a turn that wait for the user: the plan to approve, the permission
// request, the question. Each is none while nothing of its kind is pending; the permission and
// question cards keep their focus bookkeeping every frame.

#include <app/frame/frame.hpp>
#include <app/widgets/text_field.hpp>

#include <optional>

namespace transcript {

std::optional<ui::AnyElement> plan_card(views::Frame&);
std::optional<ui::AnyElement> permission_card(views::Frame&);
std::optional<ui::AnyElement> question_card(views::Frame&);

// The question card's listeners: an option row pressed, one event of question i's own field.
void on_question_option(Root&, std::string const& request_id, std::string const& label, std::size_t question,
    bool multiple, ui::Window&, RootCx&);
void on_question_field_event(Root&, std::string const& request_id, std::size_t question, bool multiple,
    text_field::TextFieldEvent const&, ui::Window&, RootCx&);

}
