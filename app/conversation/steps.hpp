#pragma once

// The tool calls of the transcript as the steps read them: a light view of one call, its kind
// by tool name, its input members and outcome; what its output becomes once cleaned, capped,
// tokenised or numbered; its title, icon and line delta, a run's summary; the files a turn
// changed. Pure functions apart from the few small elements at the end; nothing keeps state.

#include <app/conversation/browser_steps.hpp>
#include <app/model/diff.hpp>
#include <app/model/output.hpp>
#include <app/model/transcript.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <base/json/value.hpp>

#include <ui/div.hpp>
#include <ui/text/shaper.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace steps {

enum class Kind : std::uint8_t {
    Shell,
    Write,
    Edit,
    Read,
    Search,
    List,
    Fetch,
    WebSearch,
    Browser,
    Task,
    Question,
    Other
};

// A "call_tool" call seen through to the tool it calls: (that name, its "arguments"); any other
// call unchanged.
std::pair<std::string_view, base::json::Value const*> unwrap_deferred(
    std::string_view tool, base::json::Value const& input);
// A tool of the kinds that write or edit files, by its name as a call reads it.
bool writes_files(std::string_view tool);

// One tool call, borrowed from its part for the length of a frame.
struct Call {
    std::optional<double> start;
    std::string_view tool;
    std::string_view status;
    std::string_view title;
    std::string_view output;
    base::json::Value const* input = nullptr; // never null once made
    base::json::Value const* metadata = nullptr; // never null once made
    std::span<std::shared_ptr<model::ToolImage const> const> images;

    static std::optional<Call> of(model::Part const&);
    static Call of(model::ToolPart const&);

    Kind kind() const;
    // The first of the keys whose input member is a string: it, unless blank.
    std::optional<std::string> arg(std::initializer_list<std::string_view> keys) const;
    // The file the call works on, relative to the folder when inside it.
    std::optional<std::string> file(std::string_view folder) const;
    bool failed() const;
    bool stopped() const;
    // Still pending or running: it has done nothing yet (a turn stopped while it waited leaves it so).
    bool unfinished() const { return status == "pending" || status == "running"; }
    // The browser actions of the call (empty when it does no browser work).
    std::vector<browser_steps::Action> browser_actions() const;
    // The metadata "exit" when it is a whole number above 0.
    std::optional<std::int64_t> exit_code() const;
};

// An MCP tool name's server and its tool words ("mcp__acmehub__create_issue": acmehub, create issue).
struct McpName {
    std::string_view server;
    std::string words;
};
std::optional<McpName> mcp_name(std::string_view tool);

// The step key of a part: message id, ":", part index.
std::string step_key(std::string_view message_id, std::size_t part);

using Place = std::pair<std::size_t, std::size_t>; // (message, part)
struct Entry {
    std::string key;
    Call call;
};
// The calls of a run that are shown: not the live one, not a question still waiting.
std::vector<Entry> shown_entries(
    std::span<model::Message const> messages, std::span<Place const> run, std::optional<Place> live);

// Output processing.
using model::clean_output;
std::string browser_text(std::string_view text);
struct Capped {
    std::string text;
    std::size_t hidden = 0;
};
Capped capped(std::string_view text);

enum class TokenKind : std::uint8_t { Command, Word, Number, Expansion, Operator, Comment };
struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Word;
    bool operator==(Token const&) const = default;
};
std::vector<Token> shell_tokens(std::string_view command);

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    ui::Hsla color;
};
std::vector<ui::TextRun> colored_runs(
    std::size_t length, std::span<Span const> spans, ui::Hsla fallback, theme::Theme const& theme);

std::vector<std::pair<std::uint64_t, std::string>> read_lines(std::string_view text);

enum class LineKind : std::uint8_t { Context, Added, Removed, Gap };
struct CodeLine {
    std::optional<std::uint64_t> number;
    std::string text;
    LineKind kind = LineKind::Context;
    bool operator==(CodeLine const&) const = default;
};
std::vector<diff::Row> diff_rows(Call const&);
std::vector<diff::Row> unified_rows(std::string_view diff_text);
std::vector<CodeLine> diff_lines(std::span<diff::Row const> rows);

std::optional<std::pair<float, float>> image_size(std::string_view text);

// Titles, icons and summaries.
struct Title {
    std::string text;
    std::optional<std::string> label;
    bool monospace = false;
    bool operator==(Title const&) const = default;
};
Title step_title(Call const&, std::string_view folder);
icons::Icon step_icon(Call const&);
icons::Icon group_icon(std::span<Entry const> entries);
std::string group_summary(std::span<Entry const> entries, std::string_view folder);
std::optional<std::pair<std::uint64_t, std::uint64_t>> line_delta(Call const&);
std::string plural(std::uint64_t n, std::string_view one, std::string_view many);

// The files a list of messages changed through its successful write and edit calls.
struct FileChange {
    std::string path;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    bool created = false;
    bool operator==(FileChange const&) const = default;
};
std::vector<FileChange> turn_file_changes(std::span<model::Message const> messages, std::string_view folder);

// The small elements every step row is made of.
ui::Div row(std::string id, theme::Theme const&);
ui::AnyElement chevron(bool open, theme::Theme const&);
std::optional<ui::AnyElement> tool_state(Call const&, theme::Theme const&);
std::optional<ui::AnyElement> delta_label(std::uint64_t added, std::uint64_t removed, theme::Theme const&);

}
