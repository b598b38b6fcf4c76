/*
 * Checks the "lsp" and "formatter" sections in both shapes, a plain boolean and a table by name.
 * Rows hold a type, an input and the expected result; a fourth column gives the result of reading
 * from a parsed value where that differs from reading text. Many rows turn on the order in which
 * untagged forms are tried, since an entry refused by one form may still be taken by the next with
 * fewer keys kept.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// A failure deep in an entry is reported against the type being read: {"rust":null} names
// ConfigLsp, not the entry's own union. The cause is lost on the way, so the rows for a bad
// command, a null entry and a plain number expect the same message.
TEST(ConfigLsp, SwitchesAndTables)
{
    // {"command":"ra","disabled":true} fails the full form because command must be a list, then
    // passes as a toggle and loses its command; without "disabled" it has no form left. Unknown
    // keys are dropped, which is why "environment" vanishes from a server, whose key is "env", yet
    // survives in a formatter. A repeated server name keeps its first place and its last value. In
    // arrays, trailing optional elements may be left out, so [["ra"]] is a definition and [true] a
    // toggle, but [] lacks the required first element of both.
    run({
        { "ConfigLsp", "false" },
        { "ConfigFormatter", "true" },
        { "ConfigLsp", R"({})" },
        { "ConfigLsp", R"({"rust":{"disabled":true}})" },
        { "ConfigLsp", R"({"rust":{"disabled":false,"extra":1}})", R"({"rust":{"disabled":false}})" },
        { "ConfigLsp", R"({"rust":{"disabled":null}})",
            "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLsp", R"({"rust":{"disabled":true,"command":["ra"]}})",
            R"({"rust":{"command":["ra"],"disabled":true}})" },
        { "ConfigLsp", R"({"rust":{"command":"ra","disabled":true}})", R"({"rust":{"disabled":true}})" },
        { "ConfigLsp", R"({"rust":{"command":"ra"}})",
            "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLsp", R"({"rust":{"command":[]}})" },
        { "ConfigLsp",
            R"({"rust":{"command":["ra","--stdio"],"extensions":[".rs"],"env":{"A":"1"},"initialization":{"z":{"b":[1,2.5,null]},"a":-3}}})" },
        { "ConfigLsp", R"({"rust":{"command":["ra"],"initialization":[]}})",
            "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLsp", R"({"rust":null})",
            "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLsp", R"({"rust":{"command":["ra"],"environment":{"A":"1"}}})",
            R"({"rust":{"command":["ra"]}})" },
        { "ConfigLsp", R"({"b":{"command":["x"]},"a":{"disabled":true},"b":{"disabled":false}})",
            R"({"b":{"disabled":false},"a":{"disabled":true}})" },
        // A repeated key inside an entry fails the full form from text only; the toggle form still takes it.
        { "ConfigLsp", R"({"rust":{"command":["a"],"command":["b"],"disabled":true}})",
            R"({"rust":{"disabled":true}})", R"({"rust":{"command":["b"],"disabled":true}})" },
        { "ConfigLsp", R"("on")", "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLsp", "1", "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLsp", "[]", "error: data did not match any variant of untagged enum ConfigLsp" },
        { "ConfigLspObjectValue", R"([])",
            "error: data did not match any variant of untagged enum ConfigLspObjectValue" },
        { "ConfigLspObjectValue", R"([["ra"]])", R"({"command":["ra"]})" },
        { "ConfigLspObjectValue", R"([true])", R"({"disabled":true})" },
        { "ConfigLspObjectValueObject2", R"([])",
            "error: invalid length 0, expected struct ConfigLspObjectValueObject2 with 5 elements" },
        { "ConfigLspObjectValueObject", R"([])",
            "error: invalid length 0, expected struct ConfigLspObjectValueObject with 1 element" },
        { "ConfigFormatter", R"({"prettier":{}})" },
        { "ConfigFormatter",
            R"({"prettier":{"extensions":[".ts"],"environment":{"N":"1"},"command":["p"],"disabled":false}})",
            R"({"prettier":{"disabled":false,"command":["p"],"environment":{"N":"1"},"extensions":[".ts"]}})" },
        { "ConfigFormatter", R"({"prettier":{"command":"p"}})",
            "error: data did not match any variant of untagged enum ConfigFormatter" },
        { "ConfigFormatter", R"({"prettier":null})",
            "error: data did not match any variant of untagged enum ConfigFormatter" },
    });
}
