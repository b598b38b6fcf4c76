// One tool call as the steps read it: borrowed from its part, seen through a "call_tool"
// wrapper, classified by its exact tool name, with lenient reads of its input members.

#include <app/conversation/steps.hpp>

#include <app/model/folders.hpp>
#include <app/model/json_read.hpp>
#include <app/model/text.hpp>

namespace steps {

namespace {

    using base::json::Value;

    // Turns a recorded tool part into a Call and answers what the step views ask of it: its kind,
    // file, outcome and browser actions. Call::of() looks through a wrapper first, so these
    // answers rest on the inner tool's name and arguments. Strings stay views into the part, and
    // input and metadata stay pointers, so the part must outlive the Call. shown_entries() walks a
    // run of transcript places and pairs the calls worth showing with their step keys.
    bool blank(std::string_view s)
    {
        return model::trim(s).empty();
    }

}

// A wrapper lacking a non-empty name or its arguments comes back as "call_tool" with its whole
// input, so the pointer is never null. Only one layer is removed.
std::pair<std::string_view, Value const*> unwrap_deferred(std::string_view tool, Value const& input)
{
    if (tool == "call_tool") {
        auto name = model::string_of(model::member(input, "name"));
        auto const* arguments = model::member(input, "arguments");
        if (name && !name->empty() && arguments)
            return { *name, arguments };
    }
    return { tool, &input };
}

Call Call::of(model::ToolPart const& t)
{
    Call c;
    c.start = t.start;
    // Only the name and input are taken from the inner call; status, output and metadata remain
    // those of the part.
    auto [tool, input] = unwrap_deferred(t.tool, t.input);
    c.tool = tool;
    c.input = input;
    c.status = t.status;
    c.title = t.title;
    c.output = t.output;
    c.metadata = &t.metadata;
    c.images = t.pictures;
    return c;
}

std::optional<Call> Call::of(model::Part const& part)
{
    if (auto const* t = part.as<model::ToolPart>())
        return of(*t);
    return std::nullopt;
}

bool writes_files(std::string_view t)
{
    return t == "write" || t == "edit" || t == "patch" || t == "multiedit" || t == "apply_patch";
}

Kind Call::kind() const
{
    auto t = tool;
    if (t == "bash" || t == "repl" || t == "shell" || t == "bash-persistent")
        return Kind::Shell;
    if (t == "write") {
        // Writing over an existing file counts as an edit. A missing "exists", or one that is not
        // a bool, leaves it a write.
        auto const* exists = model::member(*metadata, "exists");
        return exists && exists->is_bool() && exists->get_bool() ? Kind::Edit : Kind::Write;
    }
    // writes_files() is also true for "write", so the test above has to come first.
    if (writes_files(t))
        return Kind::Edit;
    if (t == "read")
        return Kind::Read;
    if (t == "grep" || t == "glob" || t == "symbols" || t == "codesearch")
        return Kind::Search;
    if (t == "list" || t == "ls")
        return Kind::List;
    if (t == "webfetch")
        return Kind::Fetch;
    if (t == "websearch")
        return Kind::WebSearch;
    if (t == "browser_run" || t.starts_with("mcp__builtin_browser__"))
        return Kind::Browser;
    if (t == "task")
        return Kind::Task;
    if (t == "question")
        return Kind::Question;
    return Kind::Other;
}

std::optional<std::string> Call::arg(std::initializer_list<std::string_view> keys) const
{
    for (auto key : keys)
        if (auto s = model::string_of(model::member(*input, key))) {
            // The first string found settles the matter: with keys a and b, a blank a gives
            // nothing even if b holds text. Members that are not strings are passed over.
            if (blank(*s))
                return std::nullopt;
            return std::string(*s);
        }
    return std::nullopt;
}

std::optional<std::string> Call::file(std::string_view folder) const
{
    for (auto key : { "filePath", "file_path", "filepath", "path" })
        if (auto s = model::string_of(model::member(*input, key))) {
            // Unlike arg(), a blank path ends the search but still lets the title stand in.
            if (blank(*s))
                break;
            return model::relative_path(*s, folder);
        }
    if (!title.empty())
        return model::relative_path(title, folder);
    return std::nullopt;
}

std::optional<std::int64_t> Call::exit_code() const
{
    // An integer only: a float the record holds, a whole one too, is no exit code.
    auto code = base::json::unsigned_of(model::member(*metadata, "exit"));
    // Zero yields nothing, so having a value already means failure; the upper bound keeps the cast
    // from overflowing.
    if (code && *code > 0 && *code <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(*code);
    return std::nullopt;
}

bool Call::failed() const
{
    // A command that ended normally with exit code 2 counts as failed, whatever its status says.
    return status == "error" || exit_code().has_value() || tool == "invalid";
}

bool Call::stopped() const
{
    // Every stopped call is also failed(), so code that tells the two apart must ask this first.
    return status == "error" && model::lower(output).find("abort") != std::string::npos;
}

std::vector<browser_steps::Action> Call::browser_actions() const
{
    if (auto a = browser_steps::builtin(tool, *input))
        return { std::move(*a) };
    switch (kind()) {
    case Kind::Browser: {
        auto code = model::string_of(model::member(*input, "code"));
        if (code && !blank(*code))
            return browser_steps::actions(*code);
        return {};
    }
    case Kind::Shell: {
        auto command = model::string_of(model::member(*input, "command"));
        if (command)
            if (auto a = browser_steps::shell_command(*command))
                return { std::move(*a) };
        return {};
    }
    default:
        return {};
    }
}

std::optional<McpName> mcp_name(std::string_view tool)
{
    if (!tool.starts_with("mcp__"))
        return std::nullopt;
    auto rest = tool.substr(5);
    // Only the first "__" divides: "mcp__a__b_c" gives server a and words "b c", while "mcp__a"
    // gives nothing.
    auto cut = rest.find("__");
    if (cut == std::string_view::npos)
        return std::nullopt;
    McpName m { rest.substr(0, cut), std::string(rest.substr(cut + 2)) };
    for (auto& c : m.words)
        if (c == '_' || c == '-')
            c = ' ';
    return m;
}

std::string step_key(std::string_view message_id, std::size_t part)
{
    // step_task() takes this key apart again at its last colon, so the index must stay last and
    // decimal.
    return std::string(message_id) + ":" + std::to_string(part);
}

std::vector<Entry> shown_entries(
    std::span<model::Message const> messages, std::span<Place const> run, std::optional<Place> live)
{
    std::vector<Entry> out;
    for (auto const& place : run) {
        if (live && place == *live)
            continue;
        // The message index is tested first, since the part test reads that message.
        if (place.first >= messages.size() || place.second >= messages[place.first].parts.size())
            continue;
        auto const& message = messages[place.first];
        auto call = Call::of(message.parts[place.second]);
        if (!call)
            continue;
        if (call->kind() == Kind::Question && (call->status == "running" || call->status == "pending"))
            continue;
        out.push_back({ step_key(message.id, place.second), *call });
    }
    return out;
}

}
