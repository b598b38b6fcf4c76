/*
 * Checks that commands and their attached files keep the key order of their tables and leave unset
 * fields out. Commands run through the shared case table in both directions, while the file input
 * is built in memory and only written.
 */
#include <sdk/types/command.hpp>
#include <tests/support/case_table.hpp>

#include <gtest/gtest.h>

using test_support::cases::run;

TEST(CommandRecords, FollowTheRecordRules)
{
    // Each of the thirteen keys appears once, in the table's order, so the text must come back
    // unchanged. The false values show that a set false is written, unlike an unset field.
    std::string full
        = R"({"name":"review","description":"d","agent":"a","model":"p/m","mcp":true,"skill":false,"plugin":"pl","allowedTools":["bash"],"argumentHint":"<file>","aliases":["r"],"subtask":false,"hints":["$1"],"template":"t $1"})";
    // With both required keys missing, "{}" is refused for "name", the earlier one in the table.
    // Nothing is converted: the string "true" is no boolean, and a lone string is no list of
    // hints.
    run({
        { "Command", R"({"hints":[],"name":"n"})", R"({"name":"n","hints":[]})" },
        { "Command", full, full },
        { "Command", R"({"name":"n","hints":["h"],"mcp":null,"template":"x"})",
            R"({"name":"n","hints":["h"],"template":"x"})" },
        { "Command", R"({"name":"n","hints":[],"mcp":false})", R"({"name":"n","mcp":false,"hints":[]})" },
        { "Command", "{}", "error: missing field `name` at line 1 column 2" },
        { "Command", R"({"name":"n"})", "error: missing field `hints` at line 1 column 12" },
        { "Command", R"({"name":"n","hints":[],"subtask":"true"})",
            "error: invalid type: string \"true\", expected a boolean at line 1 column 39" },
        { "Command", R"({"name":"n","hints":"h"})",
            "error: invalid type: string \"h\", expected a sequence at line 1 column 23" },
    });
}

TEST(CommandRecords, PartInputIsAFile)
{
    using velquin::types::CommandPartInput;
    CommandPartInput bare;
    bare.mime = "text/plain";
    bare.url = "file:///a";
    EXPECT_EQ(base::json::to_text(bare), R"({"type":"file","mime":"text/plain","url":"file:///a"})");

    CommandPartInput full = bare;
    full.id = "p";
    full.filename = "a";
    full.source = *base::json::read<velquin::types::FilePartSource>(
        R"({"type":"resource","text":{"value":"","start":0,"end":0},"clientName":"c","uri":"u"})");
    // "id" lands before "mime" although it was set later: the table decides the order, not the
    // assignments.
    EXPECT_EQ(base::json::to_text(full),
        R"({"type":"file","id":"p","mime":"text/plain","filename":"a","url":"file:///a","source":{"type":"resource","text":{"value":"","start":0,"end":0},"clientName":"c","uri":"u"}})");
}
