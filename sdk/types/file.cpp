/*
 * Ties the JSON keys of `FileDiff` and `Pty` to their members and defines the JSON handling of the
 * two open enums, whose spellings come from their traits.
 */
#include <sdk/types/file.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// The order of this list is the order of the output, and the first required key found missing is
// the one reported: `{}` fails on `file`.
BASE_JSON_RECORD(FileDiff, "FileDiff", json::key("file", &FileDiff::file, json::required),
    json::key("before", &FileDiff::before, json::required),
    json::key("after", &FileDiff::after, json::required),
    json::key("additions", &FileDiff::additions, json::required),
    json::key("deletions", &FileDiff::deletions, json::required),
    json::key("beforeUnknown", &FileDiff::before_unknown, json::optional))

BASE_JSON_ENUM(FileNodeType)
BASE_JSON_ENUM(PtyStatus)

BASE_JSON_RECORD(Pty, "Pty", json::key("id", &Pty::id, json::required),
    json::key("title", &Pty::title, json::required), json::key("command", &Pty::command, json::required),
    json::key("args", &Pty::args, json::required), json::key("cwd", &Pty::cwd, json::required),
    json::key("status", &Pty::status, json::required), json::key("pid", &Pty::pid, json::required))

}
