/*
 * Gives LogLevel its JSON codec, using the spellings in its traits.
 */
#include <sdk/types/config_log_level.hpp>

namespace velquin::types {

BASE_JSON_ENUM(LogLevel)

}
