/*
 * Checks the permission types, from a whole config down to a single action, and then the lists of
 * "permissions". Rows give a type, an input, the expected result and, where it differs, the result
 * of reading from a parsed value. Outputs follow the declared key order, with extra tools at the
 * end in the order they were read.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

TEST(ConfigPermission, ActionsRulesAndLists)
{
    // Expected wherever both the object and the action form refuse the input, whichever key was at
    // fault.
    constexpr char const* no_config
        = "error: data did not match any variant of untagged enum PermissionConfig";
    // An action is open, so "never" is kept, and it may also be an object with one null member:
    // {"bash":{"allow":null}} becomes "allow", while {"bash":{"allow":"deny"}} stays a pattern
    // map. A repeated "read" fails from text but keeps "deny" from a value; a repeated pattern in
    // a map keeps the last in both. An empty array is no config, though PermissionsConfig does
    // read arrays by position: [["a"],null,["b"]] sets allow and ask. Its errors name the
    // mismatch, except for a numeric mode, which fails as an enum.
    run({
        { "PermissionConfig", R"("deny")" },
        { "PermissionConfig", R"("never")" },
        { "PermissionConfig", R"({})" },
        { "PermissionConfig", R"({"bash":{"git":"allow","*":"ask"},"edit":"ask"})",
            R"({"edit":"ask","bash":{"git":"allow","*":"ask"}})" },
        { "PermissionConfig", R"({"write":{"*":"allow"},"patch":"deny","read":"ask"})",
            R"({"read":"ask","write":{"*":"allow"},"patch":"deny"})" },
        { "PermissionConfig", R"({"todowrite":{"x":"allow"}})", no_config },
        { "PermissionConfig", R"({"read":null})", R"({})" },
        { "PermissionConfig", R"({"write":null})", no_config },
        { "PermissionConfig", R"({"allow":null})", R"("allow")" },
        { "PermissionConfig", R"({"bash":{"allow":null}})", R"({"bash":"allow"})" },
        { "PermissionConfig", R"({"bash":{"allow":"deny"}})" },
        { "PermissionConfig", R"({"read":"allow","read":"deny"})", no_config, R"({"read":"deny"})" },
        { "PermissionConfig", R"([])", no_config },
        { "PermissionConfig", R"(5)", no_config },
        { "PermissionConfig", R"({"workspaceRoot":"/w","read":"deny","__originalKeys":["bash","read"]})",
            R"({"__originalKeys":["bash","read"],"read":"deny","workspaceRoot":"/w"})" },
        { "PermissionConfig",
            R"({"__originalKeys":[],"read":"allow","edit":"ask","glob":"allow","grep":"allow","list":"allow","bash":{"rm *":"deny"},"task":"ask","external_directory":"deny","todowrite":"allow","todoread":"allow","question":"allow","webfetch":"ask","websearch":"ask","codesearch":"allow","lsp":"allow","doom_loop":"deny","additionalDirectories":["/tmp"],"workspaceRoot":"/w","mcp_x":"ask"})" },
        { "PermissionConfig", R"({"webfetch":{"ask":null}})", R"({"webfetch":"ask"})" },
        { "PermissionRuleConfig", R"({"git":null})",
            "error: data did not match any variant of untagged enum PermissionRuleConfig" },
        { "PermissionRuleConfig", R"({"git":"allow","git":"deny"})", R"({"git":"deny"})" },
        { "PermissionActionConfig", R"(["ask"])",
            "error: data did not match any variant of untagged enum PermissionActionConfig" },
        { "PermissionsConfig", R"({"allow":["a"],"mode":1})", R"({"allow":["a"]})" },
        { "PermissionsConfig", R"({"defaultMode":"dontAsk"})" },
        { "PermissionsConfig",
            R"({"defaultMode":"bypassPermissions","disableBypassPermissionsMode":"disable","deny":[],"ask":["x"]})",
            R"({"deny":[],"ask":["x"],"defaultMode":"bypassPermissions","disableBypassPermissionsMode":"disable"})" },
        { "PermissionsConfig", R"([["a"],null,["b"]])", R"({"allow":["a"],"ask":["b"]})" },
        { "PermissionsConfig", R"({"allow":"a"})", "error: invalid type: string \"a\", expected a sequence" },
        { "PermissionsConfig", R"({"disableBypassPermissionsMode":true})",
            "error: invalid type: boolean `true`, expected a string" },
        { "PermissionsConfig", R"({"defaultMode":2})",
            "error: data did not match any variant of untagged enum PermissionModeConfig" },
    });
}
