/*
 * Checks tool parts at both levels of fallback. Most rows wrap a state in a complete tool part and
 * read it through the part union, so a bad state stays raw inside a typed part, while a fault in
 * the part's own keys keeps the whole part raw. The closing rows read the records directly to pin
 * the error for each fault.
 */
#include <tests/support/case_table.hpp>

namespace {

using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

// The state is pasted in as raw JSON, so it can be an object, null, a string or a list. The rest
// follows the state inside the part and must be empty or begin with a comma.
std::string tool(std::string const& state, std::string const& rest = "")
{
    return R"({"type":"tool","id":"p","sessionID":"s","messageID":"m","callID":"c","tool":"bash","state":)"
        + state + rest + "}";
}

// In written form, tag first. The row that sends an attachment tagged "text" expects this text
// back, since attachments are read as file parts whatever their tag says and are written as
// "file".
std::string const attachment
    = R"({"type":"file","id":"f","sessionID":"s","messageID":"m","mime":"image/png","url":"data:,"})";

}

TEST(ToolPartRecords, ReadAndWriteBackByTheirTables)
{
    // A start left as 1 rather than 1.0 shows that a state was kept raw, as with the completed
    // state whose metadata is null. That null is harmless in a running state, where the key is
    // optional. One attachment without "url" is enough to keep its whole completed state raw. When
    // several keys are missing, the first in table order is named: "callID" before "tool". A value
    // of the wrong kind is reported as it is met, ahead of missing keys, so null metadata at
    // column 39 hides the absent "output". A list of the wrong kind is reported at the colon
    // before it, column 93.
    run({
        // The four states, `status` first whatever its place; maps keep their order and number forms.
        same("Part", tool(R"({"status":"pending","input":{"b":1,"a":[2.5,-1]},"raw":"{\"b\":1"})")),
        { "Part", tool(R"({"input":{},"raw":"","status":"pending"})"),
            tool(R"({"status":"pending","input":{},"raw":""})") },
        same("Part", tool(R"({"status":"running","input":{"cmd":"ls"},"time":{"start":5.0}})")),
        { "Part", tool(R"({"status":"running","input":{},"title":null,"metadata":null,"time":{"start":5}})"),
            tool(R"({"status":"running","input":{},"time":{"start":5.0}})") },
        same("Part",
            tool(
                R"({"status":"running","input":{},"title":"Listing","metadata":{"z":1,"a":null},"time":{"start":5.5}})",
                R"(,"metadata":{"k":true})")),
        same("Part",
            tool(
                R"({"status":"completed","input":{"n":3},"output":"ok","title":"t","metadata":{},"time":{"start":1.0,"end":2.0}})")),
        same("Part",
            tool(
                R"({"status":"completed","input":{},"output":"","title":"t","metadata":{"n":3},"time":{"start":1.0,"end":2.0,"compacted":3.0,"inputCompacted":4.0},"attachments":[)"
                + attachment + "]}")),
        { "Part",
            tool(
                R"({"status":"completed","input":{},"output":"","title":"t","metadata":{},"time":{"start":1,"end":2,"compacted":null},"attachments":[{"type":"text","id":"f","sessionID":"s","messageID":"m","mime":"image/png","url":"data:,"}]})"),
            tool(
                R"({"status":"completed","input":{},"output":"","title":"t","metadata":{},"time":{"start":1.0,"end":2.0},"attachments":[)"
                + attachment + "]}") },
        same(
            "Part", tool(R"({"status":"error","input":{},"error":"exit 1","time":{"start":1.0,"end":2.0}})")),
        same("Part",
            tool(
                R"({"status":"error","input":{},"error":"exit 1","metadata":{"code":1},"time":{"start":1.0,"end":2.0}})")),
        // States the union cannot read stay as sent, byte for byte.
        same("Part", tool(R"({"status":"running","input":{}})")),
        same("Part",
            tool(
                R"({"status":"completed","input":{},"output":"","title":"t","metadata":null,"time":{"start":1,"end":2}})")),
        same("Part",
            tool(
                R"({"status":"completed","input":{},"output":"","title":"t","metadata":{},"time":{"start":1,"end":2},"attachments":[{"type":"file","id":"f","sessionID":"s","messageID":"m","mime":"m"}]})")),
        same("Part", tool(R"({"status":"Pending","input":{},"raw":""})")),
        same("Part", tool(R"({"status":"queued","input":{},"raw":""})")),
        same("Part", tool(R"({"status":1})")),
        same("Part", tool("null")),
        same("Part", tool(R"("running")")),
        same("Part", tool("[1,2.0]")),
        // The tool part's own keys.
        same(
            "Part", R"({"type":"tool","id":"p","sessionID":"s","messageID":"m","callID":"c","tool":"bash"})"),
        same("Part", tool("null", R"(,"metadata":7)")),
        { "ToolPart", R"({"id":"p","sessionID":"s","messageID":"m","callID":"c","tool":"bash"})",
            "error: missing field `state` at line 1 column 69" },
        { "ToolPart", R"({"id":"p","sessionID":"s","messageID":"m","state":null})",
            "error: missing field `callID` at line 1 column 55" },
        { "ToolPart",
            R"({"id":"p","sessionID":"s","messageID":"m","callID":"c","tool":"bash","state":null,"metadata":[]})",
            "error: invalid type: sequence, expected a map at line 1 column 93" },
        { "ToolPart",
            R"({"id":"p","sessionID":"s","messageID":"m","callID":"c","tool":"bash","state":{"status":"x"},"metadata":null})",
            R"({"id":"p","sessionID":"s","messageID":"m","callID":"c","tool":"bash","state":{"status":"x"}})" },
        // Read alone, the state records tell why.
        { "ToolStateCompleted", R"({"input":{},"title":"t","metadata":null})",
            "error: invalid type: null, expected a map at line 1 column 39" },
        { "ToolStateCompleted", R"({"input":{},"metadata":{}})",
            "error: missing field `output` at line 1 column 26" },
        { "ToolStateRunning", R"({"input":{}})", "error: missing field `time` at line 1 column 12" },
        { "ToolStateError", R"({"input":{},"error":"e","time":{"start":1}})",
            "error: missing field `end` at line 1 column 42" },
    });
}
