#pragma once

// One open inline text field: what it edits, the field, and its subscriptions. Dropping it
// removes the field and ends the subscriptions.

#include <ui/app.hpp>

#include <string>
#include <vector>

namespace text_field {
class TextField;
}

struct Editing {
    std::string target;
    ui::Entity<text_field::TextField> field;
    std::vector<ui::Subscription> subscriptions;
};
