/*
 * Runs JSON texts through ConfigBrowser and compares what is written back. A row of two strings
 * expects its text to return unchanged; a third string gives the differing output, or the message
 * when it starts with "error: ".
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// Pins the open enums from both sides. "Session" with a capital is not a known spelling yet passes
// through unchanged, while a number, a list or a boolean is refused under the enum's own name. The
// map form {"always":null} is accepted and comes back as the plain string "always".
TEST(ConfigBrowser, RulesAndModes)
{
    // Fields may also come as a list, matched by position: the five strings under "o" become
    // access, downloads, uploads, devtools and review. An empty list is valid because no field is
    // required. A null field counts as absent and unknown keys such as "x" and "y" are dropped, so
    // neither is written back.
    run({
        { "ConfigBrowser", R"({})" },
        { "ConfigBrowser", R"({"approval":"session"})" },
        { "ConfigBrowser", R"({"approval":"Session"})" },
        { "ConfigBrowser",
            R"({"default_origin":{"access":"ask"},"fallback":"ask","fallback_path":"/usr/bin/b"})" },
        { "ConfigBrowser", R"({"confirm":"none","log":true})" },
        { "ConfigBrowser", R"({"confirm":null})", R"({})" },
        { "ConfigBrowser", R"({"confirm":3})",
            "error: data did not match any variant of untagged enum ConfigBrowserConfirm" },
        { "ConfigBrowser", R"({"log":"yes"})", "error: invalid type: string \"yes\", expected a boolean" },
        { "ConfigBrowser", R"({"origins":{"https://b.example":{"access":"deny"},"https://a.example":{}}})" },
        { "ConfigBrowser", R"({"default_origin":{"review":"never","access":"allow","x":1},"y":2})",
            R"({"default_origin":{"access":"allow","review":"never"}})" },
        { "ConfigBrowser", R"({"origins":{"o":["allow","ask","deny","allow","auto"]}})",
            R"({"origins":{"o":{"access":"allow","downloads":"ask","uploads":"deny","devtools":"allow","review":"auto"}}})" },
        { "ConfigBrowser", R"({"origins":{"o":"allow"}})",
            "error: invalid type: string \"allow\", expected struct ConfigBrowserOriginsValue" },
        { "ConfigBrowser", R"({"default_origin":"allow"})",
            "error: invalid type: string \"allow\", expected struct ConfigBrowserDefaultOrigin" },
        { "ConfigBrowser", R"({"default_origin":{"access":1}})",
            "error: data did not match any variant of untagged enum ConfigBrowserDefaultOriginAccess" },
        { "ConfigBrowser", R"({"default_origin":{"review":[]}})",
            "error: data did not match any variant of untagged enum ConfigBrowserDefaultOriginReview" },
        { "ConfigBrowser", R"({"approval":{"always":null},"fallback":{"never":null}})",
            R"({"approval":"always","fallback":"never"})" },
        { "ConfigBrowser", R"({"fallback":false})",
            "error: data did not match any variant of untagged enum ConfigBrowserFallback" },
        { "ConfigBrowser", R"({"approval":0})",
            "error: data did not match any variant of untagged enum ConfigBrowserApproval" },
        { "ConfigBrowser", R"([])", R"({})" },
        { "ConfigBrowser", R"(1)", "error: invalid type: integer `1`, expected struct ConfigBrowser" },
    });
}
