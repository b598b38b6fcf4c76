#pragma once

// The page side of the agent's browser tools: the helper object `window.__qvx` with its element
// references (`data-qvx-ref`), the wrapper every tool script goes in, the tools' scripts, and the
// reading of their arguments and answers. Every answer is one text; "Error: " begins a refusal.

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace browser_tools {

struct Point {
    double x = 0, y = 0;
};

// The text as a JSON string literal.
std::string js(std::string_view);
// A shortest decimal form of a number that reads back the same (null when not finite).
std::string number(double);
// The argument's text when it is a non-empty string.
std::optional<std::string> arg_str(base::json::Value const& args, std::string_view key);
// A point from "x" and "y", else "coordinate", else "coordinates", "point" or "position".
std::optional<Point> point(base::json::Value const& args);
// One argument read as a point: an [x, y] array or an {x, y} object of numbers or numeric texts.
std::optional<Point> point_of(base::json::Value const&);

// The wrapped script of "find", "type", "scroll", "read_page", "get_page_text" and "press_key".
std::optional<std::string> page_script(std::string_view tool, base::json::Value const& args);
std::string locate_script(std::string_view ref);
std::string describe_script(double x, double y);
std::string drag_script(std::vector<Point> const& points);
// The agent's own code, as an expression or as statements, with its answer cut at 20000.
std::string javascript_script(std::string_view code, bool statements);

// The page's answer (JSON text) as the answer text. The script's own error (the text after
// "Error: ") is refused; an empty answer, a script that never ran, is not_found.
base::Expected<std::string> decode(std::string_view answer);

}
