/*
 * Supplies the JSON support for the prompt suggestion variant enum.
 */
#include <sdk/types/config_prompt_variant.hpp>

namespace velquin::types {

BASE_JSON_ENUM(EventSessionPromptSuggestionPropertiesVariant)

}
