/*
 * Checks reading and writing of question requests, including the questions and options nested in
 * them. Each row gives a record type, an input and the expected JSON or error text, and a fourth
 * string where a second outcome differs. The nested rows matter because an error deep inside must
 * still surface with its own position.
 */
#include <api/json.hpp>
#include <api/question.hpp>

#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// The minimal request after a round trip: questions is written as an empty array although it was
// not given, while an empty tool is left out.
constexpr char const* bare_question = R"({"id":"q","sessionID":"s","questions":[]})";

TEST(QuestionRequestRecord, ReadsWithDefaults)
{
    // A null tool equals an absent one, but {} and 3 are kept as they came. Objects and arrays may
    // be mixed at any level: ["Pick","H",[["a"],...],true] fills question, header, options and
    // multiple in key order, and its first option is itself an array. The flag multiple takes a
    // real boolean only; 1, "yes" and null are refused. A request array needs two elements for its
    // required keys, so ["q"] fails with length 1, and a fifth element is one too many, found at
    // column 18. In the list row the position counts from the start of the whole text, not from
    // the second request.
    run_cases({
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s"})", bare_question },
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s","questions":[]})", bare_question },
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s","questions":null})",
            "error: invalid type: null, expected a sequence at line 1 column 42" },
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s","tool":null})", bare_question },
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s","tool":{}})",
            R"({"id":"q","sessionID":"s","questions":[],"tool":{}})" },
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s","tool":3})",
            R"({"id":"q","sessionID":"s","questions":[],"tool":3})" },
        { "qvx_api::QuestionRequest", R"({})", "error: missing field `id` at line 1 column 2" },
        { "qvx_api::QuestionRequest", R"({"id":"q"})",
            "error: missing field `sessionID` at line 1 column 10" },
        { "qvx_api::QuestionRequest", R"({"id":"q","SessionID":"s"})",
            "error: missing field `sessionID` at line 1 column 26" },
        { "qvx_api::QuestionRequest", R"({"id":"q","id":"r","sessionID":"s"})",
            "error: duplicate field `id` at line 1 column 14",
            R"({"id":"r","sessionID":"s","questions":[]})" },
        { "qvx_api::QuestionRequest", R"(["q","s"])", bare_question },
        { "qvx_api::QuestionRequest", R"(["q","s",[],null])", bare_question },
        { "qvx_api::QuestionRequest", R"(["q"])",
            "error: invalid length 1, expected struct QuestionRequest with 4 elements at line 1 column 5" },
        { "qvx_api::QuestionRequest", R"(["q","s",[],null,5])",
            "error: trailing characters at line 1 column 18",
            "error: invalid length 5, expected fewer elements in array" },
        // Questions and options, each in either form.
        { "qvx_api::QuestionRequest",
            R"({"id":"q","sessionID":"s","questions":[{"question":"Which?","free":"x"},["Pick","H",[["a"],{"label":"b","description":"B"}],true]]})",
            R"({"id":"q","sessionID":"s","questions":[{"question":"Which?","header":"","options":[],"multiple":false},)"
            R"({"question":"Pick","header":"H","options":[{"label":"a","description":""},{"label":"b","description":"B"}],"multiple":true}]})" },
        { "qvx_api::QuestionRequest", R"({"id":"q","sessionID":"s","questions":[null]})",
            "error: invalid type: null, expected struct QuestionInfo at line 1 column 43" },
        { "qvx_api::QuestionInfo", R"({"question":"x","multiple":"yes"})",
            "error: invalid type: string \"yes\", expected a boolean at line 1 column 32" },
        { "qvx_api::QuestionInfo", R"({"question":"x","multiple":1})",
            "error: invalid type: integer `1`, expected a boolean at line 1 column 28" },
        { "qvx_api::QuestionInfo", R"({"question":"x","multiple":null})",
            "error: invalid type: null, expected a boolean at line 1 column 31" },
        { "qvx_api::QuestionInfo", R"({"question":"x","options":[{"label":"a"},{"label":2}]})",
            "error: invalid type: integer `2`, expected a string at line 1 column 51" },
        { "qvx_api::QuestionOption", R"([])",
            "error: invalid length 0, expected struct QuestionOption with 2 elements at line 1 column 2" },
        { "qvx_api::QuestionOption", R"("a")",
            "error: invalid type: string \"a\", expected struct QuestionOption at line 1 column 3" },
        { "qvx_api::QuestionRequest[]",
            R"([{"id":"a","sessionID":"s"},{"id":"b","sessionID":"s","questions":[{"question":"?","options":[7]}]}])",
            "error: invalid type: integer `7`, expected struct QuestionOption at line 1 column 95" },
    });
}

}
