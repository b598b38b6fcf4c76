/*
 * Checks the message records by running JSON texts through a table of type, input and expected
 * output or error, where same() is for text that must come back unchanged. The first test covers
 * the assistant message with its errors and token counts, the second the Message union and the two
 * replies that hold a message. Long texts are joined from shared pieces, written in the exact form
 * the writer produces, so that one piece can serve as both input and expected output.
 */
#include <tests/support/case_table.hpp>

namespace {

using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

// Spelled with .0 because the counts are doubles: an input of 10 is written as 10.0, and this text
// must equal the written form.
std::string const tokens = R"({"input":10.0,"output":2.0,"reasoning":0.0,"cache":{"read":1.0,"write":0.0}})";
// The eleven required keys of an assistant message, in table order, `error` left out.
std::string assistant(std::string const& error = "", std::string const& tail = "")
{
    // The table puts error right after time, and finish and structured after tokens, so the two
    // arguments go in at those places. Each must bring its own leading comma, as in
    // ,"finish":"stop", and be in written form when the result is compared as output.
    return R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0})" + error
        + R"(,"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":0.5,"tokens":)"
        + tokens + tail + "}";
}

}

TEST(AssistantMessageRecords, ReadAndWriteBackByTheirTables)
{
    // In the order an API error is written, name and then data, so it can stand alone as a row or
    // be placed inside a message.
    std::string const api = R"({"name":"APIError","data":{"message":"m","isRetryable":true}})";
    // substr(1) drops the opening brace so that a role can be put in front. Null for an optional
    // key reads as absent and is not written, but null for the required cost is an error, reported
    // where the null ends. The row without parentID lacks cost too, and the error names parentID
    // because it comes first in the table. In the array form, twelve elements stop at cost, one
    // short of the required tokens. When an error repeats its name, the last value stands in the
    // first one's place.
    run({
        // The record read alone; a `role` is an unknown key here.
        same("AssistantMessage", assistant()),
        { "AssistantMessage", R"({"role":"assistant",)" + assistant().substr(1), assistant() },
        same("AssistantMessage",
            assistant(R"(,"error":)" + api, R"(,"finish":"stop","structured":[1,{"b":2.5}])")),
        { "AssistantMessage",
            R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1,"completed":null},"error":null,"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"summary":null,"cost":0,"tokens":{"input":10,"output":2,"reasoning":0,"cache":{"read":1,"write":0}},"finish":null,"structured":null})",
            R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":0.0,"tokens":)"
                + tokens + "}" },
        same("AssistantMessage",
            R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0,"completed":2.0},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"summary":true,"cost":0.5,"tokens":)"
                + tokens + R"(,"structured":"text"})"),
        { "AssistantMessage",
            R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1},"modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"tokens":)"
                + tokens + "}",
            "error: missing field `parentID` at line 1 column 234" },
        { "AssistantMessage",
            R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":null})",
            "error: invalid type: null, expected f64 at line 1 column 178" },
        // The positional form: only `finish` and `structured` may be left off.
        { "AssistantMessage",
            R"(["msg_2","ses_1",[1],null,"msg_1","m","p","build","build",["/w","/"],null,0.5,[10,2,0,[1,0]]])",
            assistant() },
        { "AssistantMessage",
            R"(["msg_2","ses_1",[1],null,"msg_1","m","p","build","build",["/w","/"],null,0.5,[10,2,0,[1,0]],"stop"])",
            assistant("", R"(,"finish":"stop")") },
        { "AssistantMessage",
            R"(["msg_2","ses_1",[1],null,"msg_1","m","p","build","build",["/w","/"],null,0.5])",
            "error: invalid length 12, expected struct AssistantMessage with 15 elements at line 1 column "
            "78" },
        // Errors: a kind that reads is written as name, then data; anything else is kept whole.
        same("AssistantMessageError", api),
        { "AssistantMessageError",
            R"({"data":{"isRetryable":false,"message":"m","statusCode":429,"x":1},"extra":true,"name":"APIError"})",
            R"({"name":"APIError","data":{"message":"m","statusCode":429.0,"isRetryable":false}})" },
        same("AssistantMessageError", R"({"name":"APIError","data":{"message":"m"}})"),
        same("AssistantMessageError", R"({"name":"apierror","data":{"message":"m","isRetryable":true}})"),
        same("AssistantMessageError", R"({"name":"APIError ","data":{"message":"m","isRetryable":true}})"),
        same("AssistantMessageError", R"({"name":"UnknownError","data":{"message":"boom"}})"),
        same("AssistantMessageError", R"({"name":"MessageAbortedError","data":{"message":"stopped"}})"),
        same("AssistantMessageError", R"({"name":"MessageAbortedError","data":{}})"),
        same("AssistantMessageError", R"({"name":"UnknownError","data":{}})"),
        same("AssistantMessageError",
            R"({"name":"ProviderAuthError","data":{"providerID":"p","message":"no key"}})"),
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
        { "AssistantMessageTokens",
            R"({"input":10,"output":2,"reasoning":0,"cache":{"read":1,"write":0.5},"x":1})",
            R"({"input":10.0,"output":2.0,"reasoning":0.0,"cache":{"read":1.0,"write":0.5}})" },
        { "AssistantMessageTokens", R"({"input":10,"output":2,"cache":{"read":1,"write":0}})",
            "error: missing field `reasoning` at line 1 column 52" },
        { "AssistantMessageTokens", R"({"input":"10","output":2,"reasoning":0,"cache":{"read":1,"write":0}})",
            "error: invalid type: string \"10\", expected f64 at line 1 column 13" },
        { "AssistantMessageTokens", R"([1,2,3,[4,5]])",
            R"({"input":1.0,"output":2.0,"reasoning":3.0,"cache":{"read":4.0,"write":5.0}})" },
        { "AssistantMessageTokensCache", R"({"write":1})",
            "error: missing field `read` at line 1 column 11" },
        { "AssistantMessageTokensCache", R"({"read":1e300,"write":-0.0})",
            R"({"read":1e+300,"write":-0.0})" },
    });
}

// The same defect gives different results by holder: a message that cannot be read is kept raw by
// Message and MessageWithParts, but fails SessionPromptResponse.
TEST(MessageRecords, UnionKeepsWhatItCannotReadAndRepliesFailOnlyOnTheirOwnKeys)
{
    // The expected text for a user message that was really read: created is 1.0 here, while the
    // inputs built from user_head say 1.
    std::string const user
        = R"({"role":"user","id":"msg_1","sessionID":"ses_1","time":{"created":1.0},"agent":"build","model":{"providerID":"p","modelID":"m"}})";
    // Kept apart from the head so that rows can place optional keys between the two, or leave the
    // tail out to lose the required agent.
    std::string const user_tail = R"(,"agent":"build","model":{"providerID":"p","modelID":"m"})";
    // Left open, without its closing brace. The whole number in created is a marker: a message
    // read as UserMessage prints 1.0, while an Unknown one keeps 1, so the output tells which of
    // them took the input.
    std::string const user_head = R"({"role":"user","id":"msg_1","sessionID":"ses_1","time":{"created":1})";
    // A text part in written order, used as the content of parts in both replies.
    std::string const text_part
        = R"({"type":"text","id":"prt_1","sessionID":"ses_1","messageID":"msg_1","text":"hi"})";
    // Has the right role but lacks time and other required keys, so it chooses the assistant
    // record and then fails to read as one.
    std::string const bad_assistant = R"({"role":"assistant","id":"msg_2","sessionID":"ses_1"})";
    // A maxSteps of 2.5 is no integer, and 9223372036854775808 is one more than a signed 64-bit
    // integer can hold, so both messages stay unknown, as does one with a text among its tools. A
    // null info counts as present, because Message accepts any JSON value; only a missing key is
    // an error. Broken JSON fails even there, as the trailing comma shows. In the last group the
    // role is dropped on writing, and the missing time is reported at column 61, the closing brace
    // of the inner message.
    run({
        // The user message: `role` first, then the table's order; whole numbers as their type says.
        { "Message", user_head + user_tail + "}", user },
        { "Message",
            R"({"model":{"modelID":"m","providerID":"p"},"agent":"build","time":{"created":1},"sessionID":"ses_1","id":"msg_1","role":"user","x":1})",
            user },
        same("Message",
            R"({"role":"user","id":"msg_1","sessionID":"ses_1","time":{"created":1.5},"summary":{"title":"t","body":"b","diffs":[{"file":"a","before":"","after":"x","additions":1.0,"deletions":0.0,"beforeUnknown":true}]},"agent":"build","model":{"providerID":"p","modelID":"m"},"system":"s","systemOverride":"o","tools":{"write":true,"bash":false},"variant":"high","format":{"type":"json_schema","schema":{"type":"object"}},"maxSteps":3,"maxBudgetUsd":2.0,"fallbackModel":"f"})"),
        { "Message",
            user_head + R"(,"summary":null,"system":null,"tools":null,"maxSteps":null)" + user_tail + "}",
            user },
        { "Message", user_head + R"(,"summary":{"diffs":[]})" + user_tail + "}",
            R"({"role":"user","id":"msg_1","sessionID":"ses_1","time":{"created":1.0},"summary":{"diffs":[]},"agent":"build","model":{"providerID":"p","modelID":"m"}})" },
        // The assistant message, `role` first.
        { "Message", R"({"role":"assistant",)" + assistant().substr(1),
            R"({"role":"assistant",)" + assistant().substr(1) },
        // Unknown messages, written back exactly as read.
        same("Message", user_head + R"(,"model":{"providerID":"p","modelID":"m"}})"),
        same("Message", user_head + R"(,"maxSteps":2.5)" + user_tail + "}"),
        same("Message", user_head + R"(,"maxSteps":9223372036854775808)" + user_tail + "}"),
        same("Message", user_head + R"(,"tools":{"bash":"no"})" + user_tail + "}"),
        same("Message", user_head + R"(,"summary":{"title":"t"})" + user_tail + "}"),
        same("Message", R"({"role":"system","id":"msg_1"})"),
        same("Message", R"({"id":"msg_1"})"),
        same("Message", R"({"role":5})"),
        same("Message", R"("user")"),
        same("Message", "[1,2]"),
        same("Message", bad_assistant),
        // The message with its parts: any message and any part, but `info` and `parts` required.
        same("MessageWithParts", R"({"info":)" + user + R"(,"parts":[)" + text_part + R"(,{"type":"new"}]})"),
        same("MessageWithParts", R"({"info":null,"parts":[]})"),
        same("MessageWithParts", R"({"info":)" + bad_assistant + R"(,"parts":[]})"),
        { "MessageWithParts", R"({"parts":[],"info":1,"x":2})", R"({"info":1,"parts":[]})" },
        { "MessageWithParts", R"({"parts":[]})", "error: missing field `info` at line 1 column 12" },
        { "MessageWithParts", R"({})", "error: missing field `info` at line 1 column 2" },
        { "MessageWithParts", R"({"info":null})", "error: missing field `parts` at line 1 column 13" },
        { "MessageWithParts", R"({"info":null,"info":1,"parts":[]})",
            "error: duplicate field `info` at line 1 column 19", R"({"info":1,"parts":[]})" },
        { "MessageWithParts", R"({"info":null,"parts":null})",
            "error: invalid type: null, expected a sequence at line 1 column 25" },
        { "MessageWithParts", R"("m")",
            "error: invalid type: string \"m\", expected struct MessageWithParts at line 1 column 3" },
        { "MessageWithParts", R"({"info":{"role":"user",}, "parts":[]})",
            "error: trailing comma at line 1 column 24" },
        // The command reply reads its assistant message itself, and fails with it.
        { "SessionPromptResponse",
            R"({"info":{"role":"assistant",)" + assistant().substr(1) + R"(,"parts":[)" + text_part + "]}",
            R"({"info":)" + assistant() + R"(,"parts":[)" + text_part + "]}" },
        { "SessionPromptResponse", R"({"info":)" + bad_assistant + R"(,"parts":[]})",
            "error: missing field `time` at line 1 column 61" },
        { "SessionPromptResponse", R"({"parts":[]})", "error: missing field `info` at line 1 column 12" },
    });
}
