#include <api/json.hpp>

#include <api/todo.hpp>
#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// Any status text is kept, and unknown keys such as "activeForm" are dropped. A defaulted key may
// be missing but not null. In array form the elements fill id, content, status and priority in
// turn, so three are enough and two lack the required status.
TEST(TodoRecord, ReadsFreeTextItems)
{
    // The columns show where reading stops: 15 is the brace that closes an object without its
    // status, and 18 is the start of the fifth array element.
    run_cases({
        { "qvx_api::Todo", R"({"content":"c","status":"s"})",
            R"({"id":"","content":"c","status":"s","priority":""})" },
        { "qvx_api::Todo",
            R"({"id":"1","content":"c","status":"whatever","priority":"high","activeForm":"x","blocks":[]})",
            R"({"id":"1","content":"c","status":"whatever","priority":"high"})" },
        { "qvx_api::Todo", R"({"content":"c"})", "error: missing field `status` at line 1 column 15" },
        { "qvx_api::Todo", R"({"content":"c","status":"s","priority":null})",
            "error: invalid type: null, expected a string at line 1 column 43" },
        { "qvx_api::Todo", R"(["1","c"])",
            "error: invalid length 2, expected struct Todo with 4 elements at line 1 column 9" },
        { "qvx_api::Todo", R"(["1","c","s"])", R"({"id":"1","content":"c","status":"s","priority":""})" },
        { "qvx_api::Todo", R"(["1","c","s","p","x"])", "error: trailing characters at line 1 column 18",
            "error: invalid length 5, expected fewer elements in array" },
        { "qvx_api::Todo[]", R"([{"content":"a","status":"s"},{"content":"b"}])",
            "error: missing field `status` at line 1 column 45" },
    });
}

// The counts take 0 up to 18446744073709551615, the largest unsigned 64-bit value, which must come
// back digit for digit. Negative and fractional numbers fail. Only "file" is required, so ["a"] is
// a complete record and [] is not.
TEST(FileDiffRecord, CountsAreWholeUnsignedNumbers)
{
    // In the row with -1 the number fills columns 25 and 26, and the error names its last
    // character. The row with 2.5 has no fourth string because a fraction fails on both paths.
    run_cases({
        { "qvx_api::FileDiff", R"({"file":"a.txt"})",
            R"({"file":"a.txt","before":"","after":"","additions":0,"deletions":0})" },
        { "qvx_api::FileDiff",
            R"({"file":"a","before":"x","after":"y","additions":0,"deletions":18446744073709551615,"beforeUnknown":true})",
            R"({"file":"a","before":"x","after":"y","additions":0,"deletions":18446744073709551615})" },
        { "qvx_api::FileDiff", R"({"file":"a","additions":-1})",
            "error: invalid value: integer `-1`, expected u64 at line 1 column 26" },
        { "qvx_api::FileDiff", R"({"file":"a","additions":2.5})",
            "error: invalid type: floating point `2.5`, expected u64 at line 1 column 27" },
        // Whole floats are integers only after the whole-number rule of the value path.
        { "qvx_api::FileDiff", R"({"file":"a","additions":3.0})",
            "error: invalid type: floating point `3.0`, expected u64 at line 1 column 27",
            R"({"file":"a","before":"","after":"","additions":3,"deletions":0})" },
        { "qvx_api::FileDiff", R"({"file":"a","before":null})",
            "error: invalid type: null, expected a string at line 1 column 25" },
        { "qvx_api::FileDiff", R"({"before":""})", "error: missing field `file` at line 1 column 13" },
        { "qvx_api::FileDiff", R"(["a"])",
            R"({"file":"a","before":"","after":"","additions":0,"deletions":0})" },
        { "qvx_api::FileDiff", R"([])",
            "error: invalid length 0, expected struct FileDiff with 5 elements at line 1 column 2" },
        { "qvx_api::FileDiff", R"(true)",
            "error: invalid type: boolean `true`, expected struct FileDiff at line 1 column 4" },
        { "qvx_api::FileDiff[]", R"([{"file":"a","additions":1.0}])",
            "error: invalid type: floating point `1.0`, expected u64 at line 1 column 28",
            R"([{"file":"a","before":"","after":"","additions":1,"deletions":0}])" },
    });
}

}
