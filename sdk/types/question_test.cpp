/*
 * Sends JSON text through the question records by way of the shared case table, then writes one
 * reply body directly. A table row holds a record's name, the input and either the JSON written
 * back or the error message. The rows pin down the key order on writing, the treatment of null and
 * the place an error points to.
 */
#include <sdk/types/question.hpp>
#include <tests/support/case_table.hpp>

#include <gtest/gtest.h>

using test_support::cases::run;

TEST(QuestionRecords, FollowTheRecordRules)
{
    // Already in written form, with keys in writing order and the optional ones set, so one string
    // serves as both input and expected output.
    std::string full
        = R"({"id":"q","sessionID":"s","questions":[{"question":"Which?","header":"H","options":[{"label":"A","description":"a"}],"multiple":false}],"tool":{"messageID":"m","callID":"c"}})";
    // A missing key is reported at the closing brace of the object that lacks it: column 91 ends
    // the option {"label":"A"}, not the whole request.
    run({
        { "QuestionRequest", full, full },
        { "QuestionRequest", R"({"questions":[],"sessionID":"s","id":"q","tool":null})",
            R"({"id":"q","sessionID":"s","questions":[]})" },
        { "QuestionRequest",
            R"({"id":"q","sessionID":"s","questions":[{"question":"?","header":"","options":[],"multiple":null}]})",
            R"({"id":"q","sessionID":"s","questions":[{"question":"?","header":"","options":[]}]})" },
        { "QuestionRequest",
            R"({"id":"q","sessionID":"s","questions":[{"question":"?","header":"","options":[{"label":"A"}]}]})",
            "error: missing field `description` at line 1 column 91" },
        { "QuestionRequest", "{}", "error: missing field `id` at line 1 column 2" },
        { "QuestionRequest", R"({"id":"q","questions":[]})",
            "error: missing field `sessionID` at line 1 column 25" },
        { "QuestionInfo", R"({"options":[]})", "error: missing field `question` at line 1 column 14" },
        { "QuestionInfo", R"({"question":"?","options":[]})",
            "error: missing field `header` at line 1 column 29" },
        { "QuestionInfo", R"({"question":"?","header":""})",
            "error: missing field `options` at line 1 column 28" },
        { "QuestionInfo", R"({"question":"?","header":"","options":[],"multiple":"yes"})",
            "error: invalid type: string \"yes\", expected a boolean at line 1 column 57" },
        { "QuestionInfo", R"({"question":"?","header":"","options":3})",
            "error: invalid type: integer `3`, expected a sequence at line 1 column 39" },
        { "QuestionOption", R"({"description":"d"})", "error: missing field `label` at line 1 column 19" },
    });
}

TEST(QuestionRecords, ReplyBodyHoldsOneListPerQuestion)
{
    // The second question has no chosen label; its empty list stays so that positions still match
    // the questions.
    velquin::types::QuestionReplyBody body { { { "A", "B" }, {} } };
    EXPECT_EQ(base::json::to_text(body), R"({"answers":[["A","B"],[]]})");
}
