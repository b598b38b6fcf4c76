#include <sdk/types/case_table.hpp>

namespace {

using velquin::types::testing::Case;
using velquin::types::testing::run;
using velquin::types::testing::same;

std::string const tokens = R"({"input":10.0,"output":2.0,"reasoning":0.0,"cache":{"read":1.0,"write":0.0}})";
// The eleven required keys of an assistant message, in table order, `error` left out.
std::string assistant(std::string const& error = "", std::string const& tail = "")
{
    return R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0})" + error
        + R"(,"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":0.5,"tokens":)"
        + tokens + tail + "}";
}

}

TEST(AssistantMessageRecords, ReadAndWriteBackByTheirTables)
{
    std::string const api = R"({"name":"APIError","data":{"message":"m","isRetryable":true}})";
    run({
        // The record read alone; a `role` is an unknown key here.
        same("AssistantMessage", assistant()),
        { "AssistantMessage", R"({"role":"assistant",)" + assistant().substr(1), assistant() },
        same("AssistantMessage", assistant(R"(,"error":)" + api, R"(,"finish":"stop","structured":[1,{"b":2.5}])")),
        { "AssistantMessage", R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1,"completed":null},"error":null,"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"summary":null,"cost":0,"tokens":{"input":10,"output":2,"reasoning":0,"cache":{"read":1,"write":0}},"finish":null,"structured":null})",
            R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":0.0,"tokens":)" + tokens + "}" },
        same("AssistantMessage", R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0,"completed":2.0},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"summary":true,"cost":0.5,"tokens":)" + tokens + R"(,"structured":"text"})"),
        { "AssistantMessage", R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1},"modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"tokens":)" + tokens + "}",
            "error: missing field `parentID` at line 1 column 234" },
        { "AssistantMessage", R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":null})",
            "error: invalid type: null, expected f64 at line 1 column 178" },
        // The positional form: only `finish` and `structured` may be left off.
        { "AssistantMessage", R"(["msg_2","ses_1",[1],null,"msg_1","m","p","build","build",["/w","/"],null,0.5,[10,2,0,[1,0]]])", assistant() },
        { "AssistantMessage", R"(["msg_2","ses_1",[1],null,"msg_1","m","p","build","build",["/w","/"],null,0.5,[10,2,0,[1,0]],"stop"])",
            assistant("", R"(,"finish":"stop")") },
        { "AssistantMessage", R"(["msg_2","ses_1",[1],null,"msg_1","m","p","build","build",["/w","/"],null,0.5])",
            "error: invalid length 12, expected struct AssistantMessage with 15 elements at line 1 column 78" },
        // Errors: a kind that reads is written as name, then data; anything else is kept whole.
        same("AssistantMessageError", api),
        { "AssistantMessageError", R"({"data":{"isRetryable":false,"message":"m","statusCode":429,"x":1},"extra":true,"name":"APIError"})",
            R"({"name":"APIError","data":{"message":"m","statusCode":429.0,"isRetryable":false}})" },
        same("AssistantMessageError", R"({"name":"APIError","data":{"message":"m"}})"),
        same("AssistantMessageError", R"({"name":"apierror","data":{"message":"m","isRetryable":true}})"),
        same("AssistantMessageError", R"({"name":"APIError ","data":{"message":"m","isRetryable":true}})"),
        same("AssistantMessageError", R"({"name":"UnknownError","data":{"message":"boom"}})"),
        same("AssistantMessageError", R"({"name":"MessageAbortedError","data":{"message":"stopped"}})"),
        same("AssistantMessageError", R"({"name":"MessageAbortedError","data":{}})"),
        same("AssistantMessageError", R"({"name":"UnknownError","data":{}})"),
        same("AssistantMessageError", R"({"name":"ProviderAuthError","data":{"providerID":"p","message":"no key"}})"),
        { "AssistantMessageError", R"({"name":"StructuredOutputError","data":{"message":"m","retries":3}})",
            R"({"name":"StructuredOutputError","data":{"message":"m","retries":3.0}})" },
        same("AssistantMessageError", R"({"name":"MessageOutputLengthError","data":{}})"),
        same("AssistantMessageError", R"({"name":"MessageOutputLengthError"})"),
        same("AssistantMessageError", R"("quota")"),
        same("AssistantMessageError", "[1]"),
        { "AssistantMessageError", R"({"name":"UnknownError","data":{"message":"a"},"name":"APIError"})",
            R"({"name":"APIError","data":{"message":"a"}})" },
        // Inside a message the error never fails the read; null is no error at all.
        same("AssistantMessage", assistant(R"(,"error":"quota")")),
        same("AssistantMessage", assistant(R"(,"error":{"name":"APIError","data":{"message":"m"}})")),
        { "AssistantMessageTokens", R"({"input":10,"output":2,"reasoning":0,"cache":{"read":1,"write":0.5},"x":1})",
            R"({"input":10.0,"output":2.0,"reasoning":0.0,"cache":{"read":1.0,"write":0.5}})" },
        { "AssistantMessageTokens", R"({"input":10,"output":2,"cache":{"read":1,"write":0}})",
            "error: missing field `reasoning` at line 1 column 52" },
        { "AssistantMessageTokens", R"({"input":"10","output":2,"reasoning":0,"cache":{"read":1,"write":0}})",
            "error: invalid type: string \"10\", expected f64 at line 1 column 13" },
        { "AssistantMessageTokens", R"([1,2,3,[4,5]])", R"({"input":1.0,"output":2.0,"reasoning":3.0,"cache":{"read":4.0,"write":5.0}})" },
        { "AssistantMessageTokensCache", R"({"write":1})", "error: missing field `read` at line 1 column 11" },
        { "AssistantMessageTokensCache", R"({"read":1e300,"write":-0.0})", R"({"read":1e+300,"write":-0.0})" },
    });
}
