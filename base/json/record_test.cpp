/*
 * Checks how JSON is read into typed records, enums and unions and how it is written back. The
 * fixture types carry the rules under test, and their macros bind C++ members to keys and give
 * each type the name used in the tables. A table row holds a type name, an input and the expected
 * output or error; a fourth string, where present, is the differing result when the input has been
 * parsed to a value first. The last two tests leave the tables to check typed members and the
 * lookup by name.
 */
#include <base/json/record.hpp>
#include <base/json/registry.hpp>
#include <base/json/unions.hpp>

#include <tests/support/case_table.hpp>

#include <gtest/gtest.h>

namespace fixture {

// The spellings stand in the order of the enumerators, and "build" is expected to read as
// Known::build. A text outside the list, such as "Plan", is no error: it is kept and written back
// unchanged.
struct ModeTraits {
    enum class Known { plan, build };
    static constexpr std::string_view name = "Mode";
    static constexpr std::array<std::string_view, 2> spellings { "plan", "build" };
};
using Mode = base::json::OpenEnum<ModeTraits>;
BASE_JSON_ENUM(Mode)

struct Span {
    double start = 0;
    std::optional<double> end;
};
BASE_JSON_DECLARE(Span);
// The order of the keys fixes both the order of writing and the positions in the array form:
// {"end":2,"start":1} is written with start first, and [1,2] gives start 1 and end 2. An array may
// stop before end but not before start.
BASE_JSON_RECORD(Span, "Span", base::json::key("start", &Span::start, base::json::required),
    base::json::key("end", &Span::end, base::json::optional))

struct Item {
    std::string id;
    std::int64_t count = 0;
    std::optional<double> ratio;
    std::optional<Mode> mode;
    std::optional<Span> span;
    std::optional<std::vector<std::string>> tags;
    std::optional<base::json::Value> meta;
    // Unlike the other optional members, an empty nick is written as null instead of being left
    // out.
    std::optional<std::string> nick;
};
BASE_JSON_DECLARE(Item);
// The two required keys come first, so the shortest array that reads is ["a",1]; ["a"] fails with
// length 1. Reordering the keys would change what existing arrays mean as well as the output.
BASE_JSON_RECORD(Item, "Item", base::json::key("id", &Item::id, base::json::required),
    base::json::key("count", &Item::count, base::json::required),
    base::json::key("ratio", &Item::ratio, base::json::optional),
    base::json::key("mode", &Item::mode, base::json::optional),
    base::json::key("span", &Item::span, base::json::optional),
    base::json::key("tags", &Item::tags, base::json::optional),
    base::json::key("meta", &Item::meta, base::json::optional),
    base::json::key("nick", &Item::nick, base::json::optional_as_null))

struct Circle {
    double r = 0;
};
BASE_JSON_DECLARE(Circle);
BASE_JSON_RECORD(Circle, "Circle", base::json::key("r", &Circle::r, base::json::required))

struct Dot { };
BASE_JSON_DECLARE(Dot);
BASE_JSON_RECORD(Dot, "Dot")

struct Shape : std::variant<Circle, Dot, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(Shape);
// The text under "type" picks Circle or Dot. Unknown has no tag here because it takes what neither
// of them can read, and keeps that value for writing.
BASE_JSON_TAGGED(Shape, "Shape", "type", base::json::tag<Circle>("circle"), base::json::tag<Dot>("dot"))

struct Named {
    std::string field;
};
BASE_JSON_DECLARE(Named);
BASE_JSON_RECORD(Named, "Named", base::json::key("field", &Named::field, base::json::required))

struct Choice : std::variant<Named, bool> {
    using variant::variant;
};
BASE_JSON_DECLARE(Choice);
// With no tag to go by, the input is tried against the alternatives: an object with a string under
// "field" fits Named, true fits bool, and 5 fits neither.
BASE_JSON_UNTAGGED(Choice, "Choice")

struct Settings {
    std::optional<std::string> theme;
    // Keys stay in the order they first appeared, and a repeated key replaces the value in place:
    // z 1, a 2, z 3 ends as z 3, a 2.
    base::json::OrderedMap<std::int64_t> extra;
};
BASE_JSON_DECLARE(Settings);
// A record with extras has no array form: ["d"] is refused as a sequence, not read as a theme.
BASE_JSON_RECORD(Settings, "Settings", base::json::key("theme", &Settings::theme, base::json::optional),
    base::json::extras(&Settings::extra))

struct Tally {
    std::int64_t total = 7;
    std::optional<std::string> note;
    std::optional<std::string> tail;
};
BASE_JSON_DECLARE(Tally);
// An absent total keeps the member's initial 7, so {} is written as {"total":7}. The array form is
// stricter: [] fails with length 0, while [1,"n"] is enough because tail may be left off.
BASE_JSON_RECORD(Tally, "Tally", base::json::key("total", &Tally::total, base::json::defaulted),
    base::json::key("note", &Tally::note, base::json::optional, base::json::Positional::needed),
    base::json::key("tail", &Tally::tail, base::json::optional))

}

namespace {

namespace json = base::json;

using test_support::cases::run;

// Gives arrays nested to the given depth with nothing inside: nest(2) is [[]]. The parentheses
// matter, since braces would select the string's initializer-list constructor.
std::string nest(int levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

}

// Known keys may not repeat in text, but unknown ones may. An integer is accepted for a double, so
// ratio 5 is written as 5.0, while 3.0 and 1e3 are refused for an i64. One above the i64 maximum
// is an invalid value, not an invalid type; the minimum itself reads.
TEST(RecordReader, FollowsTheRecordRules)
{
    std::string deep_meta_ok = R"({"id":"a","count":1,"meta":)" + nest(126) + "}";
    // One level over the limit: the record's brace plus 127 brackets makes 128. The text before
    // the brackets is 27 characters long, so the 127th bracket stands at column 154, where the
    // error is expected.
    std::string deep_meta_bad = R"({"id":"a","count":1,"meta":)" + nest(127) + "}";
    // The 300 levels sit under a key Item doesn't have. The required keys follow it, which shows
    // that reading resumes at the right place after the skip.
    std::string deep_unknown = R"({"skip":)" + nest(300) + R"(,"id":"a","count":1})";
    // Columns show how far the reader had got. A wrong scalar is reported at its last character, a
    // wrong array or object just before its opening bracket, a missing field at the closing brace,
    // and a duplicate at the end of the second key. A failed Mode is reported at the end of its
    // whole value, so {"Plan":null} starting at column 28 gives column 40. Skipped values must
    // still be valid JSON.
    run({
        // Order, absence, unknown keys.
        { "Item", R"({"count":1,"id":"a"})", R"({"id":"a","count":1,"nick":null})" },
        { "Item",
            R"({"id":"a","count":-3,"x":{"deep":[null,{"y":"?"}]},"ratio":null,"mode":null,"nick":null})",
            R"({"id":"a","count":-3,"nick":null})" },
        { "Item",
            R"({"id":"","count":0,"ratio":5,"span":{"start":-2.5e3},"tags":[],"meta":{"b":1,"a":[1.0,-1]},"nick":"n"})",
            R"({"id":"","count":0,"ratio":5.0,"span":{"start":-2500.0},"tags":[],"meta":{"b":1,"a":[1.0,-1]},"nick":"n"})" },
        { "Item", R"({"Id":"a","count":1})", "error: missing field `id` at line 1 column 20" },
        // Missing and duplicate keys.
        { "Item", R"({"a":1})", "error: missing field `id` at line 1 column 7" },
        { "Item", R"({"count":1})", "error: missing field `id` at line 1 column 11" },
        { "Item", R"({"id":"a"})", "error: missing field `count` at line 1 column 10" },
        { "Item", "{\n  \"a\": 1\n}", "error: missing field `id` at line 3 column 1" },
        { "Item", R"({"id":"a","id":"b","count":1})", "error: duplicate field `id` at line 1 column 14",
            R"({"id":"b","count":1,"nick":null})" },
        { "Item", R"({"id":"a","x":1,"x":2,"count":1})", R"({"id":"a","count":1,"nick":null})" },
        // Wrong types, each found and expected wording.
        { "Item", R"({"id":5,"count":1})",
            "error: invalid type: integer `5`, expected a string at line 1 column 7" },
        { "Item", R"({"id":null,"count":1})",
            "error: invalid type: null, expected a string at line 1 column 10" },
        { "Item", R"({"id":"a","count":"1"})",
            "error: invalid type: string \"1\", expected i64 at line 1 column 21" },
        { "Item", R"({"id":"a","count":1.5})",
            "error: invalid type: floating point `1.5`, expected i64 at line 1 column 21" },
        { "Item", R"({"id":"a","count":3.0})",
            "error: invalid type: floating point `3.0`, expected i64 at line 1 column 21" },
        { "Item", R"({"id":"a","count":1e3})",
            "error: invalid type: floating point `1000.0`, expected i64 at line 1 column 21" },
        { "Item", R"({"id":"a","count":9223372036854775808})",
            "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 37" },
        { "Item", R"({"id":"a","count":-9223372036854775808})",
            R"({"id":"a","count":-9223372036854775808,"nick":null})" },
        { "Item", R"({"id":"a","count":1,"ratio":true})",
            "error: invalid type: boolean `true`, expected f64 at line 1 column 32" },
        { "Item", R"({"id":"a","count":1,"tags":"x"})",
            "error: invalid type: string \"x\", expected a sequence at line 1 column 30" },
        { "Item", R"({"id":"a","count":1,"tags":{}})",
            "error: invalid type: map, expected a sequence at line 1 column 27" },
        { "Item", R"({"id":["a"],"count":1})",
            "error: invalid type: sequence, expected a string at line 1 column 6" },
        { "Item", R"({"id":"a","count":1,"span":"q\"\n"})",
            "error: invalid type: string \"q\\\"\\n\", expected struct Span at line 1 column 34" },
        { "Item", R"("x")", "error: invalid type: string \"x\", expected struct Item at line 1 column 3" },
        { "Item", "null", "error: invalid type: null, expected struct Item at line 1 column 4" },
        { "Item", R"({"id":"a","count":1,"span":{"start":false}})",
            "error: invalid type: boolean `false`, expected f64 at line 1 column 41" },
        { "Item", R"({"id":"a","count":1,"ratio":1e400})", "error: number out of range at line 1 column 33" },
        { "Item", R"({"x":[1,}],"id":"a","count":1})", "error: expected value at line 1 column 9" },
        // Open enums.
        { "Item", R"({"id":"a","count":1,"mode":"Plan"})",
            R"({"id":"a","count":1,"mode":"Plan","nick":null})" },
        { "Item", R"({"id":"a","count":1,"mode":{"plan":null}})",
            R"({"id":"a","count":1,"mode":"plan","nick":null})" },
        { "Item", R"({"id":"a","count":1,"mode":{"Plan":null}})",
            "error: data did not match any variant of untagged enum Mode at line 1 column 40" },
        { "Item", R"({"id":"a","count":1,"mode":7})",
            "error: data did not match any variant of untagged enum Mode at line 1 column 28" },
        { "Item", R"({"id":"a","mode":7,"count":1})",
            "error: data did not match any variant of untagged enum Mode at line 1 column 18" },
        { "Mode", "7", "error: data did not match any variant of untagged enum Mode at line 1 column 1" },
        { "Mode", R"("build")", R"("build")" },
        // The positional form.
        { "Item", R"(["a",1])", R"({"id":"a","count":1,"nick":null})" },
        { "Item", R"(["a",1,null,"plan",[4]])",
            R"({"id":"a","count":1,"mode":"plan","span":{"start":4.0},"nick":null})" },
        { "Item", R"(["a"])",
            "error: invalid length 1, expected struct Item with 8 elements at line 1 column 5" },
        { "Span", R"([])",
            "error: invalid length 0, expected struct Span with 2 elements at line 1 column 2" },
        { "Item", R"(["a",1,null,null,null,null,null,null,9])",
            "error: trailing characters at line 1 column 38",
            "error: invalid length 9, expected fewer elements in array" },
        { "Dot", R"([])", R"({})" },
        { "Dot", R"({"any":[1]})", R"({})" },
        { "Tally", R"([])",
            "error: invalid length 0, expected struct Tally with 3 elements at line 1 column 2" },
        { "Tally", R"([1,"n"])", R"({"total":1,"note":"n"})" },
        { "Tally", R"({})", R"({"total":7})" },
        // Nesting: 127 levels are read, the record's own brace counting; skipped values spend nothing.
        { "Item", deep_meta_ok, R"({"id":"a","count":1,"meta":)" + nest(126) + R"(,"nick":null})" },
        { "Item", deep_meta_bad, "error: recursion limit exceeded at line 1 column 154" },
        { "Item", deep_unknown, R"({"id":"a","count":1,"nick":null})" },
        // Syntax and trailing text.
        { "Item", "", "error: EOF while parsing a value at line 1 column 0" },
        { "Item", R"({"id":"a","count":1} x)", "error: trailing characters at line 1 column 22" },
        { "Item", R"({"id":"a",})", "error: trailing comma at line 1 column 11" },
        { "Item", R"({"id" "a"})", "error: expected `:` at line 1 column 7" },
    });
}

// A known tag is not enough: a circle with no r, or with a string for r, comes back as it was
// given instead of failing. Only broken syntax is an error.
TEST(RecordReader, TaggedUnionsKeepWhatTheyCannotRead)
{
    // The output shows which alternative was taken. The repeated r ends as 2.0, the way Circle
    // writes a double; an Unknown would have kept the integer form, as side does with 1.
    run({
        { "Shape", R"({"r":2,"type":"circle"})", R"({"type":"circle","r":2.0})" },
        { "Shape", R"({"type":"dot","extra":1})", R"({"type":"dot"})" },
        { "Shape", R"({"type":"circle"})", R"({"type":"circle"})" },
        { "Shape", R"({"type":"square","side":1,"z":1.50})", R"({"type":"square","side":1,"z":1.5})" },
        { "Shape", R"({"type":7,"r":1})", R"({"type":7,"r":1})" },
        { "Shape", R"({"r":"x","type":"circle"})", R"({"r":"x","type":"circle"})" },
        { "Shape", R"("circle")", R"("circle")" },
        { "Shape", R"([1,-1,1e0])", R"([1,-1,1.0])" },
        { "Shape", R"({"type":"circle","r":1,"r":2})", R"({"type":"circle","r":2.0})" },
        { "Shape", R"({"type":)", "error: EOF while parsing a value at line 1 column 8" },
    });
}

// Broken syntax keeps its own error and is not turned into "did not match any variant", which is
// meant for valid JSON that fits no alternative.
TEST(RecordReader, UntaggedUnionsTryEachForm)
{
    run({
        { "Choice", R"({"field":"x"})", R"({"field":"x"})" },
        { "Choice", "true", "true" },
        { "Choice", "5", "error: data did not match any variant of untagged enum Choice at line 1 column 1" },
        // A value captured from text keeps its repeated keys; a parsed value has already kept the last.
        { "Choice", R"({"field":"a","field":"b"})",
            "error: data did not match any variant of untagged enum Choice at line 1 column 25",
            R"({"field":"b"})" },
        { "Choice", R"({"field":)", "error: EOF while parsing a value at line 1 column 9" },
    });
}

// The wrong value for z ends at column 8, yet the error is expected at column 21, the closing
// brace: extras are converted only once the whole object has been read.
TEST(RecordReader, ExtraKeysFollowTheKnownOnes)
{
    run({
        { "Settings", R"({"z":1,"theme":"d","a":2,"z":3})", R"({"theme":"d","z":3,"a":2})" },
        { "Settings", R"({"z":"s","theme":"d"})",
            "error: invalid type: string \"s\", expected i64 at line 1 column 21" },
        { "Settings", R"(["d"])",
            "error: invalid type: sequence, expected struct Settings at line 1 column 0" },
        { "Settings", R"({"theme":"a","theme":"b"})", "error: duplicate field `theme` at line 1 column 20",
            R"({"theme":"b"})" },
    });
}

TEST(RecordReader, RecordsKeepTheirFieldsTyped)
{
    auto item
        = json::read<fixture::Item>(R"({"id":"a","count":2,"mode":"build","span":[1,2],"tags":["x","y"]})");
    // Stops the test here on a failed read, since the lines below dereference the result.
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->count, 2);
    EXPECT_EQ(*item->mode, fixture::ModeTraits::Known::build);
    // Compares the optional itself, so an empty end fails the check without being dereferenced.
    // The 2.0 comes from the second element of the span's array.
    EXPECT_EQ(item->span->end, 2.0);
    EXPECT_EQ(item->tags->size(), 2u);

    fixture::Shape shape = fixture::Circle { 1.5 };
    EXPECT_EQ(json::to_text(shape), R"({"type":"circle","r":1.5})");
    // The tag key is left to its default, "type".
    EXPECT_EQ(json::write(json::tag_only("server.reset")), R"({"type":"server.reset"})");
}

// The tables register their types before main; the first lookup sorts them.
TEST(Registry, FindsEveryRegisteredTypeByItsName)
{
    for (auto name : { "Mode", "Span", "Item", "Circle", "Dot", "Shape", "Named" }) {
        auto const* entry = base::json::find_type(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->name, name);
    }
    // Near misses for a binary search, which stops at the first name not less than the one sought:
    // a prefix, a longer name, another case and the empty string must not return that neighbour.
    for (auto name : { "", "Spa", "Spanx", "span", "Zzz" })
        EXPECT_EQ(base::json::find_type(name), nullptr) << name;
    // The loop above has already asserted that Span is found, so the pointer can be used directly.
    auto span = base::json::find_type("Span")->from_text(R"({"end":2,"start":1})");
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(base::json::to_text(*span), R"({"start":1.0,"end":2.0})");
    auto names = base::json::type_names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // In a sorted list equal names would be neighbours, so finding no equal pair means no name
    // occurs twice.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Item"), names.end());
}
