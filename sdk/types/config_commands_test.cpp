/*
 * Checks how a command definition reads and writes, with emphasis on the one required field and on
 * the two shapes of "allowed-tools".
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// A lone tool "read" and the list ["read"] must each keep their shape, and an empty list must stay
// distinct from an absent key. One bad element, as in ["read",3], fails the whole union rather
// than being skipped.
TEST(ConfigCommands, DefinitionsAndAllowedTools)
{
    // The required template refuses both absence and null, with different messages. The key is
    // matched exactly, so "allowedTools" is an unknown key and vanishes without an error. The list
    // form needs at least the template: [] fails with length 0 against the record's 9 elements,
    // which makes that number change when a field is added.
    run({
        { "ConfigCommandValue", R"({"template":"t"})" },
        { "ConfigCommandValue", R"({"description":"d"})", "error: missing field `template`" },
        { "ConfigCommandValue", R"({"template":null})", "error: invalid type: null, expected a string" },
        { "ConfigCommandValue", R"({"template":"t","allowed-tools":"read"})" },
        { "ConfigCommandValue", R"({"template":"t","allowed-tools":["read"]})" },
        { "ConfigCommandValue", R"({"template":"t","allowed-tools":[]})" },
        { "ConfigCommandValue", R"({"template":"t","allowed-tools":null})", R"({"template":"t"})" },
        { "ConfigCommandValue", R"({"template":"t","allowed-tools":["read",3]})",
            "error: data did not match any variant of untagged enum ConfigCommandValueAllowedTools" },
        { "ConfigCommandValue", R"({"template":"t","allowed-tools":{"read":true}})",
            "error: data did not match any variant of untagged enum ConfigCommandValueAllowedTools" },
        { "ConfigCommandValue", R"({"template":"t","allowedTools":["read"]})", R"({"template":"t"})" },
        { "ConfigCommandValue", R"({"aliases":["r"],"template":"t","subtask":true})",
            R"({"template":"t","subtask":true,"aliases":["r"]})" },
        { "ConfigCommandValue",
            R"({"template":"t","description":"d","agent":"a","model":"m","subtask":false,"plugin":"p","allowed-tools":"x","argument-hint":"<file>","aliases":[]})" },
        { "ConfigCommandValue", R"({"template":"t","aliases":"r"})",
            "error: invalid type: string \"r\", expected a sequence" },
        { "ConfigCommandValue", R"(["t"])", R"({"template":"t"})" },
        { "ConfigCommandValue", R"([])",
            "error: invalid length 0, expected struct ConfigCommandValue with 9 elements" },
        { "ConfigCommandValue", R"(5)",
            "error: invalid type: integer `5`, expected struct ConfigCommandValue" },
    });
}
