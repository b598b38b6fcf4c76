/*
 * Passes prompt inputs through the PartInput union and compares the text that comes out. A row
 * built with same expects its input back unchanged; the others list the normalised form. The last
 * two rows read single records outside the union, where a misfit is an error instead of being
 * kept.
 */
#include <sdk/types/prompt.hpp>
#include <tests/support/case_table.hpp>

namespace {

using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

}

// An input that fits its tag is normalised: extra is dropped, a null synthetic disappears, and a
// start of 1 in time becomes 1.0. Values in metadata are free-form, so there z stays 1 and
// precedes a.
TEST(PromptInputs, KnownInputsWriteTheTagFirstAndTheRestStaysAsGiven)
{
    // Falling back applies to the whole input, not to the bad field alone. An agent whose source
    // starts at 1.5 does not fit, so the entire object is kept. A file without mime is likewise
    // kept under the union, but the same gap read as FilePartInput gives the missing field error.
    run({
        same("PartInput", R"({"type":"text","text":"hello"})"),
        { "PartInput", R"({"text":"hello","type":"text","id":"prt_1","extra":{"x":1}})",
            R"({"type":"text","id":"prt_1","text":"hello"})" },
        { "PartInput",
            R"({"type":"text","text":"t","synthetic":null,"time":{"start":1},"metadata":{"z":1,"a":2.5}})",
            R"({"type":"text","text":"t","time":{"start":1.0},"metadata":{"z":1,"a":2.5}})" },
        same("PartInput",
            R"({"type":"text","id":"i","text":"t","synthetic":true,"ignored":false,"time":{"start":1.0,"end":2.0},"metadata":{}})"),
        same("PartInput", R"({"type":"file","mime":"image/png","url":"data:,"})"),
        { "PartInput", R"({"type":"file","mime":"m","filename":null,"url":"u","source":null})",
            R"({"type":"file","mime":"m","url":"u"})" },
        same("PartInput",
            R"({"type":"file","id":"i","mime":"m","filename":"a.txt","url":"u","source":{"type":"resource","text":{"value":"v","start":0,"end":1},"clientName":"c","uri":"x://y"}})"),
        same("PartInput", R"({"type":"file","mime":"m","url":"u","source":42})"),
        same("PartInput", R"({"type":"agent","name":"plan","source":{"value":"@plan","start":0,"end":5}})"),
        { "PartInput", R"({"agent":"a","description":"d","prompt":"p","type":"subtask"})",
            R"({"type":"subtask","prompt":"p","description":"d","agent":"a"})" },
        same("PartInput",
            R"({"type":"subtask","id":"i","prompt":"p","description":"d","agent":"a","command":"c"})"),
        // Unknown inputs are sent as given.
        same("PartInput", R"({"type":"text"})"),
        same("PartInput", R"({"type":"text","text":5})"),
        same("PartInput", R"({"type":"image","url":"u"})"),
        same("PartInput", R"({"type":3,"text":"t"})"),
        same("PartInput", R"("hello")"),
        same("PartInput", R"({"type":"file","url":"u"})"),
        same("PartInput", R"({"type":"subtask","prompt":"p"})"),
        same("PartInput", R"({"type":"agent","name":"a","source":{"value":"@a","start":1.5,"end":2}})"),
        // Read alone, the records tell why.
        { "FilePartInput", R"({"url":"u"})", "error: missing field `mime` at line 1 column 11" },
        { "SubtaskPartInput", R"({"prompt":"p"})", "error: missing field `description` at line 1 column 14" },
    });
}
