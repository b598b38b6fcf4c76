#pragma once

// The cards at the live end of a turn that wait for the user: the plan to approve, the permission
// request, the question. Each is none while nothing of its kind is pending; the permission and
// question cards keep their focus bookkeeping every frame. Only app/conversation/ includes it.

#include <app/conversation/composer.hpp>
#include <app/frame/frame.hpp>

#include <optional>

namespace conversation {

struct Cards {
    static std::optional<ui::AnyElement> plan_card(Composer&, views::Frame&);
    static std::optional<ui::AnyElement> permission_card(Composer&, views::Frame&);
    static std::optional<ui::AnyElement> question_card(Composer&, views::Frame&);
};

}
