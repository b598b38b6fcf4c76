/*
 * Checks the file part, its sources and the small records around them against exact JSON text. A
 * case made with `same` must come back just as it went in; the others give input and expected
 * output or error. Many cases turn on one contrast: a source that does not fit its record is kept
 * as it came, whereas the same mistake in a record read by itself is an error.
 */
#include <tests/support/case_table.hpp>

namespace {

using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

// The span matches its text: `@a.cpp` has 6 characters, so it runs from 0 to 6. Keys are in table
// order and the offsets are integers, so it is written back unchanged.
std::string const text_span = R"({"value":"@a.cpp","start":0,"end":6})";

}

// Goes from the whole file part inwards to its sources and then to the small records. When several
// keys are missing, the first in table order is named: a part without `mime` and `url` reports
// `mime`.
TEST(FilePartRecords, ReadAndWriteBackByTheirTables)
{
    // Left without its closing brace so that a case can add a `source` before closing it. The tag
    // comes first and the other keys follow the table, which is what lets the `same` cases hold.
    std::string const file
        = R"({"type":"file","id":"p","sessionID":"s","messageID":"m","mime":"text/plain","url":"file:///a")";
    // Number forms show whether a source was understood. The symbol without `kind`, and the one
    // whose `kind` is 12.0, do not fit the record and are kept raw, so the latter still has
    // `"line":1`; the symbol that does fit turns 3 into 3.0. Tags match exactly: "File" and
    // "resources" are unknown. An `end` of 8.0 is kept inside a source but is an error in a lone
    // `AgentPartSource`, as is 9223372036854775808, one above the 64-bit limit. `[1,2]` for a
    // one-key record fails in two wordings, one for each outcome.
    run({
        // The file part: its tag first, whatever the input held under `type`.
        same("FilePart", file + "}"),
        { "FilePart", R"({"url":"u","mime":"m","messageID":"m","sessionID":"s","id":"p","extra":[1]})",
            R"({"type":"file","id":"p","sessionID":"s","messageID":"m","mime":"m","url":"u"})" },
        { "FilePart",
            R"({"type":"text","id":"p","sessionID":"s","messageID":"m","mime":"m","filename":null,"url":"u"})",
            R"({"type":"file","id":"p","sessionID":"s","messageID":"m","mime":"m","url":"u"})" },
        same("FilePart",
            R"({"type":"file","id":"p","sessionID":"s","messageID":"m","mime":"m","filename":"a.cpp","url":"u","source":{"type":"file","text":)"
                + text_span + R"(,"path":"a.cpp"}})"),
        { "FilePart", R"({"id":"p","sessionID":"s","messageID":"m","mime":"m"})",
            "error: missing field `url` at line 1 column 53" },
        { "FilePart", R"({"id":"p","sessionID":"s","messageID":"m"})",
            "error: missing field `mime` at line 1 column 42" },
        { "FilePart", R"({"id":"p","sessionID":"s","messageID":"m","mime":"m","url":5})",
            "error: invalid type: integer `5`, expected a string at line 1 column 60" },
        { "FilePart", R"("file")",
            "error: invalid type: string \"file\", expected struct FilePart at line 1 column 6" },
        // An open source never fails the part: it keeps what it cannot read, byte for byte.
        same("FilePart", file + R"(,"source":42})"),
        same("FilePart",
            file + R"(,"source":{"type":"symbol","text":)" + text_span
                + R"(,"path":"a","range":{"start":{"line":1.0,"character":2.0},"end":{"line":1.0,"character":5.0}},"name":"f"}})"),
        same("FilePart",
            file + R"(,"source":{"type":"symbol","text":)" + text_span
                + R"(,"path":"a","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":5}},"name":"f","kind":12.0}})"),
        same("FilePart", file + R"(,"source":{"type":"File","text":)" + text_span + R"(,"path":"a"}})"),
        same("FilePart",
            file + R"(,"source":{"type":"resources","text":)" + text_span
                + R"(,"clientName":"c","uri":"u"}})"),
        { "FilePart", file + R"(,"source":null})", file + "}" },
        // The known sources, their tag first and their keys in table order.
        { "FilePartSource",
            R"({"kind":12,"name":"f","range":{"end":{"character":-1,"line":2.5},"start":{"line":3,"character":7}},"path":"a","text":)"
                + text_span + R"(,"type":"symbol"})",
            R"({"type":"symbol","text":)" + text_span
                + R"(,"path":"a","range":{"start":{"line":3.0,"character":7.0},"end":{"line":2.5,"character":-1.0}},"name":"f","kind":12})" },
        { "FilePartSource",
            R"({"uri":"mcp://x","clientName":"c","text":)" + text_span + R"(,"type":"resource","x":1})",
            R"({"type":"resource","text":)" + text_span + R"(,"clientName":"c","uri":"mcp://x"})" },
        same("FilePartSource", R"({"type":"file","text":{"value":"v","start":0,"end":-1},"path":"a"})"),
        same("FilePartSource", R"({"type":"file","text":{"value":"v","start":0,"end":8.0},"path":"a"})"),
        same("FilePartSource", R"({"type":"file","text":{"value":"v","start":0,"end":8.5},"path":"a"})"),
        same("FilePartSource", R"([1,"x"])"),
        { "FilePartSource", R"({"type":"file","path":"a","path":"b","text":)" + text_span + "}",
            R"({"type":"file","text":)" + text_span + R"(,"path":"b"})" },
        // The small records.
        same("FilePartSourceText", text_span),
        { "AgentPartSource", R"({"value":"@x","start":0,"end":8.0})",
            "error: invalid type: floating point `8.0`, expected i64 at line 1 column 33" },
        { "AgentPartSource", R"({"value":"@x","end":9223372036854775808,"start":0})",
            "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39" },
        { "AgentPartSource", R"({"value":"@x","start":0})",
            "error: missing field `end` at line 1 column 24" },
        { "RangeStart", R"({"line":3})", "error: missing field `character` at line 1 column 10" },
        { "RangeStart", R"([3,7])", R"({"line":3.0,"character":7.0})" },
        { "RangeStart", R"([3])",
            "error: invalid length 1, expected struct RangeStart with 2 elements at line 1 column 3" },
        { "Range", R"({"start":{"line":1,"character":1}})",
            "error: missing field `end` at line 1 column 34" },
        { "TextPartTime", R"({"start":1})", R"({"start":1.0})" },
        { "TextPartTime", R"({"start":1,"end":null})", R"({"start":1.0})" },
        { "TextPartTime", R"({"end":2})", "error: missing field `start` at line 1 column 9" },
        { "TextPartTime", R"({"start":null})",
            "error: invalid type: null, expected f64 at line 1 column 13" },
        { "TextPartTime", R"([1])", R"({"start":1.0})" },
        { "UserMessageTime", R"({"created":1700000000000,"x":1})", R"({"created":1700000000000.0})" },
        { "UserMessageTime", R"("now")",
            "error: invalid type: string \"now\", expected struct UserMessageTime at line 1 column 5" },
        { "UserMessageTime", R"([1,2])", "error: trailing characters at line 1 column 4",
            "error: invalid length 2, expected fewer elements in array" },
    });
}
