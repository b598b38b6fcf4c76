/*
 * Turns tool names, tool inputs and permission requests into the words the user sees.
 * permission_text picks a question and a detail by the permission's name, with the first matching
 * branch deciding; it draws values from the request's metadata and falls back to its patterns or
 * the bare name, so the prompt still has something to show when a key is missing. Sites are cut to
 * their host and paths are made relative to the folder before they go into a question. tool_verb
 * and tool_target do the same for a tool call, and tool_verb also serves permissions that have no
 * branch of their own.
 */
#include <app/model/folders.hpp>
#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/model/texts.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <utility>

namespace model {

namespace {

    using Request = qvx_api::PermissionRequest;

    base::json::Value const* meta(Request const& r, std::string_view key)
    {
        return r.metadata.find(key);
    }

    // The first of the keys holding a string; else the first pattern; else the permission.
    std::string value_of(Request const& r, std::initializer_list<std::string_view> keys)
    {
        // The first key that holds a string wins even if that string is empty; the fallbacks serve
        // only missing or non-string values.
        for (auto key : keys)
            if (auto text = string_of(meta(r, key)))
                return std::string(*text);
        if (!r.patterns.empty())
            return r.patterns.front();
        return r.permission;
    }

    // Fills the first "{}" only, and does not look inside the value, so braces in a path or host
    // stay as they are. A pattern without a placeholder comes back unchanged.
    std::string fill(std::string_view pattern, std::string_view value)
    {
        std::string out(pattern);
        if (auto at = out.find("{}"); at != std::string::npos)
            out.replace(at, 2, value);
        return out;
    }

    // The text after the first "://" up to the next one.
    std::string_view after_scheme(std::string_view url, bool& had_scheme)
    {
        auto at = url.find("://");
        had_scheme = at != std::string_view::npos;
        if (!had_scheme)
            return url;
        auto rest = url.substr(at + 3);
        return rest.substr(0, rest.find("://"));
    }

    // Words match exactly, case included; any other word gets the general text.
    std::string word_for(std::string_view key,
        std::span<std::pair<std::string_view, std::string_view> const> table, std::string_view otherwise)
    {
        for (auto const& [word, text] : table)
            if (key == word)
                return std::string(text);
        return std::string(otherwise);
    }

    // The fallback is the same wording host_of uses for an empty host, so the question reads alike
    // in both cases.
    std::string origin_host(Request const& r)
    {
        auto origin = string_of(meta(r, "origin"));
        return origin ? host_of(*origin) : "this site";
    }

    std::string fetch_question(std::string_view url)
    {
        bool had_scheme = false;
        auto rest = after_scheme(url, had_scheme);
        auto host = rest.substr(0, rest.find('/'));
        if (!had_scheme || host.empty())
            return "Allow Velquin to fetch a URL?";
        return fill("Allow Velquin to fetch {}?", host);
    }

    std::string code_lines(std::string_view code)
    {
        std::string out;
        int kept = 0;
        for (auto line : lines(code)) {
            if (trim(line).empty())
                continue;
            // Twelve non-blank lines are kept and the thirteenth ends the loop; blank lines
            // neither count nor appear. Trimming serves only the blank test, so indentation
            // survives.
            if (kept++ == 12)
                break;
            if (!out.empty())
                out += '\n';
            out += line;
        }
        return out;
    }

    std::string joined(std::vector<std::string> const& list, std::string_view separator)
    {
        std::string out;
        for (auto const& s : list) {
            // The separator depends on text already written, so empty strings at the front add
            // none: "" and "a" give "a", while "a", "" and "b" keep two separators.
            if (!out.empty())
                out += separator;
            out += s;
        }
        return out;
    }

    constexpr std::string_view builtin_browser = "mcp__builtin_browser__";

    // Keep the size equal to the number of entries: a larger one would add pairs with empty words,
    // which match an empty key and yield an empty question.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> browser_questions { {
        { "downloads", "Allow Velquin to download from {}?" },
        { "devtools", "Allow Velquin to run scripts on {}?" },
        { "uploads", "Allow Velquin to upload to {}?" },
    } };

    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> protected_questions { {
        { "send", "Confirm sending or posting on {}?" },
        { "grant", "Confirm a sign-in or permission grant on {}?" },
        { "delete", "Confirm a permanent delete on {}?" },
        { "purchase", "Confirm a purchase on {}?" },
        { "download", "Confirm a download from {}?" },
    } };

}

std::string tool_verb(std::string_view tool)
{
    // The empty name maps to an empty verb here, so it never reaches upper_first. A tool outside
    // the table is shown under its own name, as "deploy" would be as "Deploy".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> verbs { {
        { "", "" },
        { "bash", "Run" },
        { "read", "Read" },
        { "edit", "Edit" },
        { "multiedit", "Edit" },
        { "write", "Write" },
        { "glob", "Search" },
        { "grep", "Search" },
        { "list", "Search" },
        { "task", "Agent" },
        { "webfetch", "Fetch" },
    } };
    if (tool == "websearch")
        return "Web search";
    for (auto const& [name, verb] : verbs)
        if (tool == name)
            return std::string(verb);
    return upper_first(tool);
}

std::string tool_target(
    std::string_view tool, base::json::Value const& input, std::string_view fallback, std::string_view folder)
{
    // Yields nothing when the key is missing or its value is not a string, which is what lets the
    // fallback apply.
    auto field = [&](std::string_view key) { return string_of(member(input, key)); };
    std::optional<std::string_view> target;
    if (tool == "bash")
        target = field("command");
    else if (tool == "read" || tool == "edit" || tool == "write" || tool == "list" || tool == "multiedit") {
        // The spellings are tried in order and the first string is returned relative to the
        // folder. If none is found the target stays empty and the fallback is used as given,
        // without being made relative.
        for (auto key : { "filePath", "file_path", "path" })
            if ((target = field(key)))
                return relative_path(*target, folder);
    } else if (tool == "glob" || tool == "grep")
        target = field("pattern");
    else if (tool == "task")
        target = field("description");
    else if (tool == "webfetch")
        target = field("url");
    else if (tool == "websearch")
        target = field("query");
    return std::string(target.value_or(fallback));
}

std::string host_of(std::string_view url)
{
    bool had_scheme = false;
    auto rest = after_scheme(url, had_scheme);
    auto host = trim(rest.substr(0, rest.find('/')));
    return host.empty() ? "this site" : std::string(host);
}

std::string browser_detail(Request const& r)
{
    std::vector<std::string> out;
    // Missing and blank values are left out altogether, so the joined detail has no empty lines;
    // with none of the three it is an empty string.
    if (auto reason = string_of(meta(r, "reason")); reason && !trim(*reason).empty())
        out.push_back(upper_first(trim(*reason)));
    if (auto target = string_of(meta(r, "target")); target && !trim(*target).empty())
        out.push_back("On: " + std::string(*target));
    if (auto why = string_of(meta(r, "why")); why && !trim(*why).empty())
        out.push_back("Why: " + std::string(*why));
    return joined(out, "\n");
}

PermissionText permission_text(Request const& r, std::string_view folder)
{
    auto const& p = r.permission;
    if (p == "bash")
        return { "Allow Velquin to run this command?", value_of(r, { "command" }) };
    if (p == "edit" || p == "write") {
        // Both spellings of the key are accepted. With neither, the first pattern stands in for
        // the path, and it is made relative as well.
        auto path = relative_path(value_of(r, { "filepath", "filePath" }), folder);
        return { fill("Allow Velquin to edit {}?", path), path };
    }
    if (p == "webfetch") {
        auto url = value_of(r, { "url" });
        return { fetch_question(url), url };
    }
    if (p == "browser") {
        // A word outside the table leads to the general question, which still names the site.
        auto question = word_for(text_of(meta(r, "what")), browser_questions, "Allow Velquin to use {}?");
        return { fill(question, origin_host(r)), browser_detail(r) };
    }
    if (p == "browser_run")
        return { "Allow Velquin to use the browser?", code_lines(value_of(r, { "code" })) };
    if (p == "browser_fallback") {
        auto reason = string_of(meta(r, "reason"));
        // The stated reason comes first, then the program's name, and after that value_of's own
        // fallbacks.
        return { "Allow a separate headless browser for this session?",
            reason ? std::string(*reason) : value_of(r, { "program" }) };
    }
    if (p == "browser_protected" || p == "browser_flagged") {
        // Both permissions share one table: the metadata's word, not the permission's name,
        // selects the question.
        auto question = word_for(
            text_of(meta(r, "protected")), protected_questions, "Confirm this browser action on {}?");
        return { fill(question, origin_host(r)), browser_detail(r) };
    }
    // Has to come before the general case, which would show the whole prefixed name. With
    // "take_screenshot" after the prefix, the action reads "take screenshot".
    if (p.size() >= builtin_browser.size() && p.starts_with(builtin_browser)) {
        auto action = p.substr(builtin_browser.size());
        std::replace(action.begin(), action.end(), '_', ' ');
        std::vector<std::string> patterns;
        // A "*" pattern tells the user nothing about the request, so it is dropped; if no other
        // pattern remains, the detail names the action instead.
        std::copy_if(r.patterns.begin(), r.patterns.end(), std::back_inserter(patterns),
            [](std::string const& s) { return s != "*"; });
        auto detail = patterns.empty() ? fill("The built-in browser: {}", action) : joined(patterns, " ");
        return { fill("Allow Velquin to {} in the built-in browser?", action), detail };
    }
    // Any other permission is worded by its tool verb, so "glob" asks about using "Search". The
    // detail lists the patterns one to a line, or gives the raw permission name when there are
    // none.
    return { fill("Allow Velquin to use {}?", tool_verb(p)),
        r.patterns.empty() ? p : joined(r.patterns, "\n") };
}

}
