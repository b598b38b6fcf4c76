/*
 * Checks how hook and hook-item JSON is read and written back. Each row names a type, gives the
 * input and then the expected output or error; where no output is given, the input is expected
 * back as it stands. The hook rows go through the typed forms first and then the shapes that stay
 * raw, and the item rows at the end show failures that do surface. Output follows the record's key
 * order, so inputs with shuffled keys need an output of their own.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// Every hook reads, into its form or raw; only an item's own keys can fail.
TEST(ConfigHooks, HooksFallBackToTheirJson)
{
    // Timeouts are doubles, so 30 comes back as 30.0. A null "type" counts as absent and is not
    // written, while the number 5 as "type" leaves the hook raw. One bad member makes the whole
    // hook raw: {"type":"http","url":"u","headers":{"A":1}} keeps its 1. Arrays are read by
    // position, so ["command","git",10] is type, command, timeout, but ["command"] lacks the
    // command and stays an array. Repeated keys keep the last value, even for "type". Text that is
    // not complete JSON is still an error, since there is no value to keep.
    run({
        { "ConfigHooksValueItemHook", R"({"type":"command","command":"git","timeout":30})",
            R"({"type":"command","command":"git","timeout":30.0})" },
        { "ConfigHooksValueItemHook", R"({"command":"git"})" },
        { "ConfigHooksValueItemHook", R"({"type":null,"command":"git"})", R"({"command":"git"})" },
        { "ConfigHooksValueItemHook", R"({"type":"command"})" },
        { "ConfigHooksValueItemHook", R"({"type":"command","command":null})" },
        { "ConfigHooksValueItemHook", R"({"type":5,"command":"git"})" },
        { "ConfigHooksValueItemHook", R"({"type":"prompt"})" },
        { "ConfigHooksValueItemHook", R"({"model":"x","type":"prompt","prompt":"y"})",
            R"({"type":"prompt","prompt":"y","model":"x"})" },
        { "ConfigHooksValueItemHook", R"({"type":"agent","maxTurns":5})", R"({"type":"agent","maxTurns":5.0})" },
        { "ConfigHooksValueItemHook", R"({"timeout":1,"model":"m","agent":"a","type":"agent","prompt":"p"})",
            R"({"type":"agent","prompt":"p","agent":"a","model":"m","timeout":1.0})" },
        { "ConfigHooksValueItemHook", R"({"type":"http","url":"u","method":"DELETE"})" },
        { "ConfigHooksValueItemHook", R"({"headers":{"A":"b"},"type":"http","timeout":2.5,"method":{"POST":null},"url":"u"})",
            R"({"type":"http","url":"u","method":"POST","headers":{"A":"b"},"timeout":2.5})" },
        { "ConfigHooksValueItemHook", R"({"type":"http","method":"PUT"})" },
        { "ConfigHooksValueItemHook", R"({"type":"http","url":"u","headers":{"A":1}})" },
        { "ConfigHooksValueItemHook", R"({"type":"HTTP","url":"x"})" },
        { "ConfigHooksValueItemHook", R"({"type":"shell"})" },
        { "ConfigHooksValueItemHook", R"({"type":"shell","command":"a","type":"command","command":"git"})",
            R"({"type":"command","command":"git"})" },
        { "ConfigHooksValueItemHook", R"({"shell":1,"shell":2})", R"({"shell":2})" },
        { "ConfigHooksValueItemHook", R"({"type":"prompt","timeout":"30"})" },
        { "ConfigHooksValueItemHook", R"(["command","git",10])", R"({"type":"command","command":"git","timeout":10.0})" },
        { "ConfigHooksValueItemHook", R"(["command"])" },
        { "ConfigHooksValueItemHook", R"([1,2,3,4])" },
        { "ConfigHooksValueItemHook", R"("git")" },
        { "ConfigHooksValueItemHook", "5" },
        { "ConfigHooksValueItemHook", "null" },
        { "ConfigHooksValueItemHook", R"({"type":)", "error: EOF while parsing a value" },
        { "ConfigHooksValueItem", R"({"hooks":[]})" },
        { "ConfigHooksValueItem", R"({"matcher":"bash"})", "error: missing field `hooks`" },
        { "ConfigHooksValueItem", R"({"hooks":{}})", "error: invalid type: map, expected a sequence" },
        { "ConfigHooksValueItem", R"({"matcher":1,"hooks":[]})", "error: invalid type: integer `1`, expected a string" },
        { "ConfigHooksValueItem", R"([null,[]])", R"({"hooks":[]})" },
        { "ConfigHooksValueItem", R"(["bash"])", "error: invalid length 1, expected struct ConfigHooksValueItem with 2 elements" },
        { "ConfigHooksValueItem", R"({"hooks":[{"command":"a"},"b",{"type":"prompt","prompt":"p"}],"matcher":"edit"})",
            R"({"matcher":"edit","hooks":[{"command":"a"},"b",{"type":"prompt","prompt":"p"}]})" },
    });
}
