/*
 * Checks how devices, device lists, enrollments and worktrees are read from JSON under their
 * registered names. Each case gives a name, an input text and the expected outcome, which is
 * either the record written back as JSON or the reader's error. Writing back shows which fields
 * were defaulted, dropped or changed in form. One case has a further column, because its input has
 * two expected outcomes.
 */
#include <api/json.hpp>

#include <api/remote.hpp>
#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// The written form shared by two cases. The input's expiresAt of 5 comes back as 5.0 because the
// field is a double, while protocol is an integer and stays 2.
constexpr char const* enrollment = R"({"token":"t","deviceID":"d","protocol":2,"path":"/p","expiresAt":5.0})";

// An array is read by position and may stop early only if the rest can be absent: one element is
// enough for a device, but an enrollment needs all five. Unknown keys are skipped, and one bad
// element fails a whole list.
TEST(RemoteRecords, ReadDevicesEnrollmentsAndWorktrees)
{
    // Error columns mark where reading stopped: a null createdAt ends at column 26, and a missing
    // token shows only at the closing brace, column 43. Protocol 2.0 is refused as a floating
    // point in the third column, yet gives the record with 2 in the fourth; 2.5 is not whole and
    // has only the error. 9223372036854775808 is one more than an i64 can hold, so it is an
    // invalid value rather than an invalid type.
    run_cases({
        { "qvx_api::RemoteDevice", R"({"id":"d"})", R"({"id":"d","createdAt":0.0})" },
        { "qvx_api::RemoteDevice", R"(["d"])", R"({"id":"d","createdAt":0.0})" },
        { "qvx_api::RemoteDevice",
            R"({"id":"d","name":"phone","createdAt":1.5,"lastSeenAt":2,"revokedAt":3,"x":1})",
            R"({"id":"d","name":"phone","createdAt":1.5,"lastSeenAt":2.0,"revokedAt":3.0})" },
        { "qvx_api::RemoteDevice", R"({"id":"d","createdAt":null})",
            "error: invalid type: null, expected f64 at line 1 column 26" },
        { "qvx_api::RemoteDevice", R"({"id":"d","lastSeenAt":null})", R"({"id":"d","createdAt":0.0})" },
        { "qvx_api::RemoteDevice", R"([])",
            "error: invalid length 0, expected struct RemoteDevice with 5 elements at line 1 column 2" },
        { "qvx_api::RemoteDevice[]", R"([{"id":"a"},{"id":"b","createdAt":null}])",
            "error: invalid type: null, expected f64 at line 1 column 38" },
        { "qvx_api::RemoteEnrollment",
            R"({"token":"t","deviceID":"d","protocol":2,"path":"/p","expiresAt":5,"extra":{}})", enrollment },
        { "qvx_api::RemoteEnrollment", R"({"token":"t","deviceID":"d","protocol":2,"expiresAt":5})",
            "error: missing field `path` at line 1 column 55" },
        { "qvx_api::RemoteEnrollment", R"({"deviceID":"d","protocol":2,"expiresAt":5})",
            "error: missing field `token` at line 1 column 43" },
        { "qvx_api::RemoteEnrollment",
            R"({"token":"t","deviceID":"d","protocol":2.0,"path":"/p","expiresAt":5})",
            "error: invalid type: floating point `2.0`, expected i64 at line 1 column 42", enrollment },
        { "qvx_api::RemoteEnrollment",
            R"({"token":"t","deviceID":"d","protocol":2.5,"path":"/p","expiresAt":5})",
            "error: invalid type: floating point `2.5`, expected i64 at line 1 column 42" },
        { "qvx_api::RemoteEnrollment",
            R"({"token":"t","deviceID":"d","protocol":"2","path":"/p","expiresAt":5})",
            "error: invalid type: string \"2\", expected i64 at line 1 column 42" },
        { "qvx_api::RemoteEnrollment",
            R"({"token":"t","deviceID":"d","protocol":9223372036854775808,"path":"/p","expiresAt":5})",
            "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 58" },
        { "qvx_api::RemoteEnrollment", R"(["t","d",-1,"/p",5])",
            R"({"token":"t","deviceID":"d","protocol":-1,"path":"/p","expiresAt":5.0})" },
        { "qvx_api::RemoteEnrollment", R"(["t","d",-1,"/p"])",
            "error: invalid length 4, expected struct RemoteEnrollment with 5 elements at line 1 column 17" },
        { "qvx_api::Worktree", R"(["n","b","/d"])", R"({"name":"n","branch":"b","directory":"/d"})" },
        { "qvx_api::Worktree", R"({"name":"n","branch":null,"directory":"/d"})",
            "error: invalid type: null, expected a string at line 1 column 25" },
        { "qvx_api::Worktree", R"({"name":"n","branch":"b","directory":"/d","base":"main"})",
            R"({"name":"n","branch":"b","directory":"/d"})" },
        { "qvx_api::Worktree", R"(1)",
            "error: invalid type: integer `1`, expected struct Worktree at line 1 column 1" },
    });
}

}
