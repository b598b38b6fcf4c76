/*
 * Checks how the model records read JSON and what they write back. Each case names a type, gives
 * the input text and then the exact output or error; a few add a second outcome for a read that
 * treats the input differently. The text pieces below are joined into a whole model, once as it
 * arrives and once as it should be written, so a change to one piece usually needs the same change
 * in its written twin.
 */
#include <sdk/types/model.hpp>
#include <tests/support/case_table.hpp>

using test_support::cases::run;

namespace {

// Leaves out the optional `url`, so the same text serves for input and for output.
std::string const api = R"({"id":"a","npm":"n"})";
// Keys stand in table order, which lets this piece come back unchanged.
std::string const input = R"({"text":true,"audio":false,"image":true,"video":false,"pdf":false})";
// Built from `input` when the program starts, so it must stay below it: strings at namespace scope
// in one file are set up in the order they are defined. `adaptiveThinking` is left out, being
// optional.
std::string const caps = R"({"temperature":true,"reasoning":false,"attachment":true,"toolcall":true,"input":)"
    + input + R"(,"output":)" + input + R"(,"interleaved":false})";
// Whole numbers on purpose: 3 and 15 show that a price is read as a double.
std::string const cost = R"({"input":3,"output":15,"cache":{"read":0.3,"write":3.75}})";
// The same prices as they come out: 3 becomes 3.0 and 15 becomes 15.0, while 0.3 and 3.75 keep
// their form.
std::string const cost_written = R"({"input":3.0,"output":15.0,"cache":{"read":0.3,"write":3.75}})";

// A model with every required key, then the given tail.
std::string model(std::string const& tail = "", std::string const& status = R"("active")")
{
    // `tail` lands just before the closing brace, so it must start with a comma. `status` is raw
    // JSON, quotes included, which lets a case pass `null` or an object.
    return R"({"id":"m","providerID":"p","api":)" + api + R"(,"name":"M","capabilities":)" + caps
        + R"(,"cost":)" + cost + R"(,"limit":{"context":200000,"output":8192},"status":)" + status
        + R"(,"options":{"b":1,"a":{"y":[1.0,2]}},"headers":{},"release_date":"")" + tail + "}";
}

// What `model()` should come back as. The two arguments stand the other way round than there, and
// since both are strings a swap would still compile.
std::string written(std::string const& status = R"("active")", std::string const& tail = "")
{
    // The limits gain `.0` because they are doubles, but `options` holds free JSON values: 1 stays
    // 1, `[1.0,2]` stays as it is, and `b` stays before `a`.
    return R"({"id":"m","providerID":"p","api":)" + api + R"(,"name":"M","capabilities":)" + caps
        + R"(,"cost":)" + cost_written + R"(,"limit":{"context":200000.0,"output":8192.0},"status":)" + status
        + R"(,"options":{"b":1,"a":{"y":[1.0,2]}},"headers":{},"release_date":"")" + tail + "}";
}

}

// Covers the smaller records and the status on their own, so that a failure here points to one
// table rather than to a whole model.
TEST(ModelRecords, FollowTheirTables)
{
    // A missing key is reported at the closing brace, column 10 for `{"id":"a"}`, and a wrong
    // value at its own end. Null is fine for an optional key but not for a required boolean, and
    // the string "1" is not turned into a number. A status matches by exact case, yet "BETA" and
    // "" are kept as written; an object with one known name and null also reads, while the same
    // object with 1 does not.
    run({
        { "ModelApi", R"({"id":"a","url":null,"npm":"n","x":1})", R"({"id":"a","npm":"n"})" },
        { "ModelApi", R"({"npm":"n","url":"u","id":"a"})", R"({"id":"a","url":"u","npm":"n"})" },
        { "ModelApi", R"({"id":"a"})", "error: missing field `npm` at line 1 column 10" },
        { "ModelApi", R"(["a"])",
            "error: invalid length 2, expected struct ModelApi with 3 elements at line 1 column 5" },
        { "ModelApi", R"(["a",null,"n"])", R"({"id":"a","npm":"n"})" },
        { "ModelCapabilitiesInput", R"({"pdf":false,"video":true,"image":false,"audio":true,"text":true})",
            R"({"text":true,"audio":true,"image":false,"video":true,"pdf":false})" },
        { "ModelCapabilitiesInput", R"({"text":true})", "error: missing field `audio` at line 1 column 13" },
        { "ModelCapabilitiesInput", R"({"text":null})",
            "error: invalid type: null, expected a boolean at line 1 column 12" },
        { "ModelCost", R"({"input":1,"output":2,"cache":{"read":0,"write":0},"experimentalOver200K":null})",
            R"({"input":1.0,"output":2.0,"cache":{"read":0.0,"write":0.0}})" },
        { "ModelCost",
            R"({"input":1,"output":2.5,"cache":{"read":0,"write":0},"experimentalOver200K":{"input":2,"output":4,"cache":[1,2]}})",
            R"({"input":1.0,"output":2.5,"cache":{"read":0.0,"write":0.0},)"
            R"("experimentalOver200K":{"input":2.0,"output":4.0,"cache":{"read":1.0,"write":2.0}}})" },
        { "ModelCost", R"({"input":1,"output":2})", "error: missing field `cache` at line 1 column 22" },
        { "ModelCost", R"({"input":"1"})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 12" },
        { "ModelCost", R"(["1"])", "error: invalid type: string \"1\", expected f64 at line 1 column 4" },
        { "ModelCostExperimentalOver200K", R"({"input":1,"cache":{"read":0,"write":0}})",
            "error: missing field `output` at line 1 column 40" },
        { "ModelStatus", R"("beta")", R"("beta")" },
        { "ModelStatus", R"("BETA")", R"("BETA")" },
        { "ModelStatus", R"("")", R"("")" },
        { "ModelStatus", R"({"deprecated":null})", R"("deprecated")" },
        { "ModelStatus", R"({"deprecated":1})",
            "error: data did not match any variant of untagged enum ModelStatus at line 1 column 16" },
        { "ModelStatus", R"(true)",
            "error: data did not match any variant of untagged enum ModelStatus at line 1 column 4" },
    });
}

// Puts the pieces together and then tries the interleaved union with both of its shapes and with
// values that fit neither.
TEST(ModelRecords, ReadWholeModelsAndTheirCapabilities)
{
    // The tail with `headers` repeats a key the model already has. One outcome is the duplicate
    // error; in the other the last value wins, and inside it `x` keeps its first place but takes
    // "3". `family` arrives last and is written after `name`, as the table has it. The array of
    // four values reports length 5, because place 4 is the optional `family` and place 5 the
    // required `capabilities`. For the interleaved union, a bare string or null matches neither
    // the object nor the boolean.
    run({
        { "Model", model(R"(,"family":null,"variants":null,"extra":1)"), written() },
        { "Model",
            model(
                R"(,"family":"f","variants":{"high":{"effort":2,"k":"v"}},"headers":{"x":"1","y":"2","x":"3"})"),
            "error: duplicate field `headers` at line 1 column 578",
            R"({"id":"m","providerID":"p","api":)" + api + R"(,"name":"M","family":"f","capabilities":)"
                + caps + R"(,"cost":)" + cost_written
                + R"(,"limit":{"context":200000.0,"output":8192.0},"status":"active",)"
                + R"("options":{"b":1,"a":{"y":[1.0,2]}},"headers":{"x":"3","y":"2"},"release_date":"",)"
                + R"("variants":{"high":{"effort":2,"k":"v"}}})" },
        { "Model", model(R"(,"variants":{"high":true})"),
            "error: invalid type: boolean `true`, expected a map at line 1 column 538" },
        { "Model", model("", R"("BETA")"), written(R"("BETA")") },
        { "Model", model("", R"({"deprecated":null})"), written(R"("deprecated")") },
        { "Model", model("", "null"),
            "error: data did not match any variant of untagged enum ModelStatus at line 1 column 443" },
        { "Model", R"({"id":"m","providerID":"p","api":{"id":"a","npm":"n"},"name":"M"})",
            "error: missing field `capabilities` at line 1 column 65" },
        { "Model", R"(["m","p",{"id":"a","npm":"n"},"M"])",
            "error: invalid length 5, expected struct Model with 13 elements at line 1 column 34" },
        { "Model", "[]",
            "error: invalid length 0, expected struct Model with 13 elements at line 1 column 2" },
        { "ModelCapabilities", R"({"temperature":null})",
            "error: invalid type: null, expected a boolean at line 1 column 19" },
        { "ModelCapabilitiesInterleaved", "true", "true" },
        { "ModelCapabilitiesInterleaved", R"({"field":"reasoning_details","x":1})",
            R"({"field":"reasoning_details"})" },
        { "ModelCapabilitiesInterleaved", R"({"field":"other"})", R"({"field":"other"})" },
        { "ModelCapabilitiesInterleaved", R"(["reasoning_content"])", R"({"field":"reasoning_content"})" },
        { "ModelCapabilitiesInterleaved", R"({"field":"a","field":"b"})",
            "error: data did not match any variant of untagged enum ModelCapabilitiesInterleaved at line 1 "
            "column 25",
            R"({"field":"b"})" },
        { "ModelCapabilitiesInterleaved", R"({})",
            "error: data did not match any variant of untagged enum ModelCapabilitiesInterleaved at line 1 "
            "column 2" },
        { "ModelCapabilitiesInterleaved", R"({"field":1})",
            "error: data did not match any variant of untagged enum ModelCapabilitiesInterleaved at line 1 "
            "column 11" },
        { "ModelCapabilitiesInterleaved", R"("reasoning_content")",
            "error: data did not match any variant of untagged enum ModelCapabilitiesInterleaved at line 1 "
            "column 19" },
        { "ModelCapabilitiesInterleaved", R"(null)",
            "error: data did not match any variant of untagged enum ModelCapabilitiesInterleaved at line 1 "
            "column 4" },
    });
}
