/*
 * Runs JSON text through the remote records by way of the shared case table, then writes enroll
 * bodies built in code. The rows compare either the text written back or the exact error, column
 * included. Between them they cover objects in mixed key order, positional arrays, extra keys,
 * nulls, wrong types and a repeated key.
 */
#include <sdk/types/remote.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

using test_support::cases::run;

TEST(RemoteRecords, FollowTheirTables)
{
    // Extra keys such as x are dropped, nulls in optional keys vanish, and doubles come back with
    // a decimal point, so expiresAt 5 turns into 5.0 while the integer protocol stays 1. A wrong
    // type is reported at the end of the value: the protocol 1.0 ends at column 42. The repeated
    // name is reported at the end of the second key, column 41; that row has a fourth string, in
    // which the later value b wins.
    run({
        { "RemoteBridgeDevice",
            R"({"createdAt":1700000000000,"id":"d","name":null,"lastSeenAt":null,"revokedAt":null})",
            R"({"id":"d","createdAt":1700000000000.0})" },
        { "RemoteBridgeDevice",
            R"({"id":"d","name":"n","createdAt":1700000000000.5,"lastSeenAt":2,"revokedAt":3,"x":1})",
            R"({"id":"d","name":"n","createdAt":1700000000000.5,"lastSeenAt":2.0,"revokedAt":3.0})" },
        { "RemoteBridgeDevice", R"({"name":"n"})", "error: missing field `id` at line 1 column 12" },
        { "RemoteBridgeDevice", R"({"id":"d"})", "error: missing field `createdAt` at line 1 column 10" },
        { "RemoteBridgeDevice", R"({"id":"d","createdAt":"1"})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 25" },
        { "RemoteBridgeDevice", R"({"id":"d","createdAt":1,"name":1})",
            "error: invalid type: integer `1`, expected a string at line 1 column 32" },
        { "RemoteBridgeDevice", R"({"id":"d","createdAt":1,"name":"a","name":"b"})",
            "error: duplicate field `name` at line 1 column 41", R"({"id":"d","name":"b","createdAt":1.0})" },
        { "RemoteBridgeEnrollment", R"({"expiresAt":5,"path":"/p","protocol":1,"deviceID":"d","token":"t"})",
            R"({"token":"t","deviceID":"d","protocol":1,"path":"/p","expiresAt":5.0})" },
        { "RemoteBridgeEnrollment", R"(["t","d",1,"/p",5.5])",
            R"({"token":"t","deviceID":"d","protocol":1,"path":"/p","expiresAt":5.5})" },
        { "RemoteBridgeEnrollment",
            R"({"token":"t","deviceID":"d","protocol":1.0,"path":"/p","expiresAt":5})",
            "error: invalid type: floating point `1.0`, expected i64 at line 1 column 42" },
        { "RemoteBridgeEnrollment",
            R"({"token":"t","deviceID":"d","protocol":"1","path":"/p","expiresAt":5})",
            "error: invalid type: string \"1\", expected i64 at line 1 column 42" },
        { "RemoteBridgeEnrollment", R"({"token":"t","deviceID":"d","protocol":1,"path":"/p"})",
            "error: missing field `expiresAt` at line 1 column 53" },
        { "RemoteBridgeRevokeResponse", R"({"revoked":false,"x":1})", R"({"revoked":false})" },
        { "RemoteBridgeRevokeResponse", R"([true])", R"({"revoked":true})" },
        { "RemoteBridgeRevokeResponse", R"({})", "error: missing field `revoked` at line 1 column 2" },
        { "RemoteBridgeRevokeResponse", R"([])",
            "error: invalid length 0, expected struct RemoteBridgeRevokeResponse with 1 element at line 1 "
            "column 2" },
        { "RemoteBridgeRevokeResponse", R"({"revoked":null})",
            "error: invalid type: null, expected a boolean at line 1 column 15" },
    });
}

TEST(RemoteRecords, WriteTheEnrollBody)
{
    using velquin::types::RemoteBridgeEnrollBody;
    using velquin::types::RemoteBridgeEnrollBodyDevice;
    EXPECT_EQ(base::json::to_text(RemoteBridgeEnrollBody {}), "{}");
    // A set device with nothing in it must still show up, which keeps it distinct from the unset
    // device above.
    EXPECT_EQ(base::json::to_text(RemoteBridgeEnrollBody { RemoteBridgeEnrollBodyDevice {}, std::nullopt }),
        R"({"device":{}})");
    EXPECT_EQ(base::json::to_text(
                  RemoteBridgeEnrollBody { RemoteBridgeEnrollBodyDevice { "d", "n" }, std::nullopt }),
        R"({"device":{"id":"d","name":"n"}})");
    EXPECT_EQ(base::json::to_text(RemoteBridgeEnrollBody { RemoteBridgeEnrollBodyDevice { "d", "n" }, "s" }),
        R"({"device":{"id":"d","name":"n"},"sessionID":"s"})");
    // The session key doesn't depend on the device: with the first member unset, no empty device
    // object appears.
    EXPECT_EQ(base::json::to_text(RemoteBridgeEnrollBody { std::nullopt, "s" }), R"({"sessionID":"s"})");
}
