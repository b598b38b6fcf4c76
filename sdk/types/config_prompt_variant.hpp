#pragma once

// The variant of a prompt suggestion, shared by the configuration and the event of
// the same name.

#include <base/json/unions.hpp>

namespace velquin::types {

struct EventSessionPromptSuggestionPropertiesVariantTraits {
    enum class Known { user_intent, stated_intent };
    static constexpr std::string_view name = "EventSessionPromptSuggestionPropertiesVariant";
    static constexpr std::array<std::string_view, 2> spellings { "user_intent", "stated_intent" };
};
using EventSessionPromptSuggestionPropertiesVariant
    = base::json::OpenEnum<EventSessionPromptSuggestionPropertiesVariantTraits>;

}
