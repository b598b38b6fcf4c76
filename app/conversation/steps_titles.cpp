// What a step row says: the title and icon of one call, the summary and icon of a run, the line
// delta of a write or an edit, and the files a turn changed, all read from the calls alone.

#include <app/conversation/steps.hpp>

#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/model/texts.hpp>

#include <base/text.hpp>

#include <algorithm>

namespace steps {

namespace {

    using icons::Icon;

    // Turns tool calls into the words, icons and counts shown for them. For one call, step_title
    // takes a past-tense title chosen by kind and shifts its label to the present while the call
    // is unfinished. For a run, entries are tallied by kind in order of first appearance and each
    // tally becomes one phrase, while the icon comes from a separate count. For a turn, line_delta
    // feeds turn_file_changes, which merges the calls that touched the same path. No state is kept
    // here between calls: each result is worked out afresh from the arguments.
    bool blank(std::string_view s)
    {
        return model::trim(s).empty();
    }

    std::string_view last_piece(std::string_view path)
    {
        // Both separators count, so "src/app/a.cpp" gives "a.cpp" with either kind of slash, and a
        // path that ends in one gives an empty piece. The result is a view into path and must not
        // outlive it.
        auto cut = path.find_last_of("/\\");
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }

    std::string file_name(Call const& c, std::string_view folder)
    {
        auto f = c.file(folder);
        // A call without a path gives an empty string, which leaves the title with its label
        // alone.
        return f ? std::string(last_piece(*f)) : std::string();
    }

    // The member's string when present and not blank, else the title.
    std::string member_or_title(Call const& c, std::string_view key)
    {
        auto s = model::string_of(model::member(*c.input, key));
        // The blank test only decides which string is used; the member's text is returned
        // untrimmed.
        return std::string(s && !blank(*s) ? *s : c.title);
    }

    std::string first_line(std::string_view s)
    {
        // With no newline, find returns npos and substr takes the whole text. For "make\r\nmake
        // test" the cut leaves "make\r", and the next step drops the carriage return.
        auto line = s.substr(0, s.find('\n'));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return std::string(model::trim(line));
    }

    Title shell_title(Call const& c)
    {
        // The description is preferred, then any browser actions in the call, then the command
        // itself. The first two carry no label, so present leaves such titles unchanged even while
        // the call runs.
        if (auto d = model::string_of(model::member(*c.input, "description")); d && !blank(*d))
            return { std::string(model::trim(*d)), std::nullopt, false };
        if (auto actions = c.browser_actions(); !actions.empty())
            return { browser_steps::summary(actions), std::nullopt, false };
        auto command = model::string_of(model::member(*c.input, "command"));
        // A missing or blank command falls back to the call's title. Either way only the first
        // line is kept, so a long script still makes a one-line title.
        std::string_view source = command && !blank(*command) ? *command : c.title;
        return { first_line(source), "Ran", true };
    }

    Title other_title(Call const& c, std::string_view folder)
    {
        // The call went to "invalid", so the title names the tool given in its arguments instead,
        // or "a tool" when there is none.
        if (c.tool == "invalid")
            return { c.arg({ "tool" }).value_or("a tool"), "Couldn't call", true };
        if (c.tool == "tool_search")
            return { c.arg({ "query", "names" }).value_or(""), "Looked up tools", false };
        // This has to come before the general fallback, so that a call mcp_name recognises is
        // labelled with its server. The "Used " prefix matters too: present looks for it to make
        // "Using ".
        if (auto m = mcp_name(c.tool))
            return { m->words, base::text::fill("Used {}", m->server), false };
        return { model::tool_target(c.tool, *c.input, c.title, folder), model::tool_verb(c.tool), false };
    }

    std::string question_text(Call const& c)
    {
        auto const* questions = model::member(*c.input, "questions");
        // The order of the tests matters: the value is read as an array only once it is known to
        // be one, and element 0 only once it exists. Just the first question is shown, however
        // many were asked.
        if (!questions || !questions->is_array() || questions->get_array().empty())
            return {};
        return std::string(model::text_of(model::member(questions->get_array()[0], "question")));
    }

    std::string counted(
        std::uint64_t n, std::string_view one, std::string_view many, bool zero_is_one = false)
    {
        // The zero_is_one flag is for counts of known paths, where zero means that calls ran but
        // none gave a path: such an edit reads "a file", not "0 files".
        if (n == 1 || (n == 0 && zero_is_one))
            return std::string(one);
        return base::text::fill("{} {}", n, many);
    }

    std::uint64_t line_count(std::string_view text)
    {
        return model::lines(text).size();
    }

}

namespace {

    // A call that has not finished says what it is doing, not what it did.
    std::optional<std::string> present(std::optional<std::string> const& label)
    {
        // Without a label the text is a phrase of its own, so there is no verb to shift.
        if (!label)
            return label;
        // Labels are matched whole, so "Ran" does not catch "Ran subagent" and the order of the
        // rows is free. A new past-tense label needs a row here, or it stays in the past while the
        // call runs.
        static constexpr std::pair<std::string_view, std::string_view> forms[] = {
            { "Ran", "Running" },
            { "Created", "Creating" },
            { "Updated", "Updating" },
            { "Edited", "Editing" },
            { "Read", "Reading" },
            { "Listed files matching", "Listing files matching" },
            { "Searched for", "Searching for" },
            { "Listed", "Listing" },
            { "Fetched", "Fetching" },
            { "Searched the web for", "Searching the web for" },
            { "Ran subagent", "Running subagent" },
            { "Asked", "Asking" },
            { "Looked up tools", "Looking up tools" },
        };
        for (auto [past, now] : forms)
            if (*label == past)
                return std::string(now);
        // The prefix is five characters long, so "Used docs" keeps "docs" and becomes "Using
        // docs".
        if (label->starts_with("Used "))
            return "Using " + label->substr(5);
        return label;
    }

    // Declared ahead because step_title calls it before its body appears in the reopened unnamed
    // namespace below.
    Title past_title(Call const& c, std::string_view folder);

}

Title step_title(Call const& c, std::string_view folder)
{
    // The tense is shifted here, after the title is built, so the branches of past_title need only
    // the finished form.
    auto title = past_title(c, folder);
    if (c.unfinished())
        title.label = present(title.label);
    return title;
}

namespace {

    Title past_title(Call const& c, std::string_view folder)
    {
        switch (c.kind()) {
        case Kind::Shell:
            return shell_title(c);
        case Kind::Write:
            return { file_name(c, folder), "Created", false };
        case Kind::Edit:
            // An edit can also come from the "write" tool. It then reads "Updated", and line_delta
            // counts its content rather than a diff.
            return { file_name(c, folder), c.tool == "write" ? "Updated" : "Edited", false };
        case Kind::Read:
            return { file_name(c, folder), "Read", false };
        case Kind::Search: {
            auto const* pattern = model::member(*c.input, "pattern");
            // A pattern that is a string is chosen even when blank, and the title then stands in
            // for it. The query is read only when the pattern is absent or of another type.
            auto text = pattern && pattern->is_string() ? member_or_title(c, "pattern")
                                                        : member_or_title(c, "query");
            return { std::move(text), c.tool == "glob" ? "Listed files matching" : "Searched for", true };
        }
        case Kind::List:
            // A listing without a path is shown as ".".
            return { c.file(folder).value_or("."), "Listed", true };
        case Kind::Fetch:
            return { member_or_title(c, "url"), "Fetched", false };
        case Kind::WebSearch:
            return { member_or_title(c, "query"), "Searched the web for", false };
        case Kind::Browser:
            return { browser_steps::summary(c.browser_actions()), std::nullopt, false };
        case Kind::Task:
            return { member_or_title(c, "description"), "Ran subagent", false };
        case Kind::Question:
            return { question_text(c), "Asked", false };
        case Kind::Other:
            return other_title(c, folder);
        }
        return {};
    }

}

Icon step_icon(Call const& c)
{
    switch (c.kind()) {
    case Kind::Shell:
        return Icon::SquareTerminal;
    case Kind::Write:
        return Icon::FilePlus;
    case Kind::Edit:
        return Icon::FilePen;
    case Kind::Read:
        return c.images.empty() ? Icon::FileText : Icon::Images;
    case Kind::Search:
        return Icon::Search;
    case Kind::List:
        return Icon::Folder;
    case Kind::Fetch:
    case Kind::WebSearch:
    case Kind::Browser:
        return Icon::Globe;
    case Kind::Task:
        return Icon::Bot;
    case Kind::Question:
        return Icon::MessageCircleQuestion;
    case Kind::Other:
        return mcp_name(c.tool) ? Icon::Plug : Icon::Wrench;
    }
    return Icon::Wrench;
}

Icon group_icon(std::span<Entry const> entries)
{
    // Counts are kept by icon, not by kind, so one fetch and one web search make two for Globe and
    // outnumber a single read. The vector holds icons in order of first appearance, which settles
    // ties below.
    std::vector<std::pair<Icon, std::size_t>> counts;
    for (auto const& e : entries) {
        auto icon = step_icon(e.call);
        auto at = std::find_if(counts.begin(), counts.end(), [&](auto const& c) { return c.first == icon; });
        if (at == counts.end())
            counts.emplace_back(icon, 1);
        else
            ++at->second;
    }
    if (counts.empty())
        return Icon::Wrench;
    auto best = counts.begin();
    // The comparison is strict, so on a tie the icon seen first wins: a shell call, two edits and
    // another shell call give SquareTerminal, with two each.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    return best->first;
}

namespace {

    // The calls of one kind in a group: how many, the files they touched, the tools' names.
    struct Tally {
        Kind kind;
        std::uint64_t calls = 0;
        // Distinct paths, filled only for writes, edits and reads.
        std::vector<std::string> paths;
        // Distinct names, with the server's name in place of the tool's where mcp_name finds one.
        std::vector<std::string> names;
    };

    std::vector<Tally> tallies_of(std::span<Entry const> entries, std::string_view folder)
    {
        std::vector<Tally> tallies;
        for (auto const& e : entries) {
            auto kind = e.call.kind();
            auto at = std::find_if(
                tallies.begin(), tallies.end(), [&](Tally const& t) { return t.kind == kind; });
            // The iterator returned by insert is valid even if the vector had to grow, so the code
            // below can use it in both cases.
            if (at == tallies.end())
                at = tallies.insert(tallies.end(), Tally { kind, 0, {}, {} });
            ++at->calls;
            // Repeated work on one path raises calls but not paths: three edits of a.cpp leave
            // calls at 3 with one path, and the summary says "edited a file".
            if (kind == Kind::Write || kind == Kind::Edit || kind == Kind::Read)
                if (auto f = e.call.file(folder);
                    f && std::find(at->paths.begin(), at->paths.end(), *f) == at->paths.end())
                    at->paths.push_back(*f);
            auto m = mcp_name(e.call.tool);
            // Two tools of the same server leave a single name, so the phrase lists that server
            // once.
            std::string name(m ? m->server : e.call.tool);
            if (std::find(at->names.begin(), at->names.end(), name) == at->names.end())
                at->names.push_back(std::move(name));
        }
        return tallies;
    }

    // What the calls of one kind did, in a few words.
    std::string phrase_of(Tally const& t)
    {
        std::string phrase;
        auto n = t.calls;
        // File phrases use this count of distinct paths; the other counted phrases use the number
        // of calls.
        auto f = static_cast<std::uint64_t>(t.paths.size());
        switch (t.kind) {
        case Kind::Shell:
            phrase = "ran " + counted(n, "a command", "commands");
            break;
        case Kind::Write:
            phrase = "created " + counted(f, "a file", "files", true);
            break;
        case Kind::Edit:
            phrase = "edited " + counted(f, "a file", "files", true);
            break;
        case Kind::Read:
            // A single known path is named by its last piece, however often it was read. Two paths
            // give "read 2 files", and none gives "read a file".
            phrase = "read "
                + (f == 1 ? std::string(last_piece(t.paths[0])) : counted(f, "a file", "files", true));
            break;
        case Kind::Search:
            phrase = n == 1 ? std::string("searched the code") : base::text::fill("ran {} searches", n);
            break;
        case Kind::List:
            phrase = "listed " + counted(n, "a folder", "folders");
            break;
        case Kind::Fetch:
            phrase = "fetched " + counted(n, "a page", "pages");
            break;
        case Kind::WebSearch:
            phrase = "searched the web";
            break;
        case Kind::Browser:
            phrase
                = n == 1 ? std::string("used the browser") : base::text::fill("used the browser {} times", n);
            break;
        case Kind::Task:
            phrase = "ran " + counted(n, "a subagent", "subagents");
            break;
        case Kind::Question:
            phrase = "asked " + counted(n, "a question", "questions");
            break;
        case Kind::Other: {
            std::string names;
            for (auto const& name : t.names)
                names += (names.empty() ? "" : ", ") + name;
            phrase = "used " + names;
            break;
        }
        }
        return phrase;
    }

}

std::string group_summary(std::span<Entry const> entries, std::string_view folder)
{
    std::string line;
    // Two shell calls and a read of src/a.cpp give "ran 2 commands" and "read a.cpp", joined by a
    // comma. Phrases start in lower case because only the start of the whole line is raised at the
    // end.
    for (auto const& t : tallies_of(entries, folder)) {
        if (!line.empty())
            line += ", ";
        line += phrase_of(t);
    }
    // Only an empty run gets here with no text, since each tally yields a phrase.
    if (line.empty())
        line = "used tools";
    return model::upper_first(line);
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many)
{
    // Zero is not treated as one here, so it gives the plural form, such as "0 files".
    return counted(n, one, many);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> line_delta(Call const& c)
{
    auto kind = c.kind();
    // Both cases carry the whole text of the file in "content", so its lines all count as added
    // and none as removed. Missing or blank content counts as 0 lines.
    if (kind == Kind::Write || (kind == Kind::Edit && c.tool == "write")) {
        auto content = model::string_of(model::member(*c.input, "content"));
        return std::pair<std::uint64_t, std::uint64_t> {
            content && !blank(*content) ? line_count(*content) : 0, 0
        };
    }
    // No value means that this kind of call has no line delta, which differs from a delta of zero;
    // turn_file_changes skips such calls.
    if (kind != Kind::Edit)
        return std::nullopt;
    auto added = base::json::unsigned_of(model::pointer(*c.metadata, "/filediff/additions"));
    auto removed = base::json::unsigned_of(model::pointer(*c.metadata, "/filediff/deletions"));
    // The recorded counts are used only as a pair. If either is missing, both are counted again
    // from the diff rows, so the two numbers come from one source.
    if (added && removed)
        return std::pair { *added, *removed };
    std::uint64_t plus = 0, minus = 0;
    for (auto const& r : diff_rows(c)) {
        // Each comparison adds 1 or 0, so rows of other kinds change neither count.
        plus += r.kind == diff::RowKind::added;
        minus += r.kind == diff::RowKind::removed;
    }
    return std::pair { plus, minus };
}

std::vector<FileChange> turn_file_changes(std::span<model::Message const> messages, std::string_view folder)
{
    std::vector<FileChange> out;
    for (auto const& m : messages)
        for (auto const& part : m.parts) {
            // Most calls change no file: they are passed over by their name alone, before the
            // call or its path is made (a long session walks every part each frame).
            auto const* tool = part.as<model::ToolPart>();
            if (!tool || !writes_files(unwrap_deferred(tool->tool, tool->input).first))
                continue;
            auto call = Call::of(*tool);
            auto delta = line_delta(call);
            // Only a call that did its work changed a file: not a failed, stopped or unfinished one.
            if (!delta || call.failed() || call.unfinished())
                continue;
            auto path = call.file(folder);
            if (!path)
                continue;
            // Leaves out files in this dot folder, at the start of the path or deeper. The slash
            // in front in the second test keeps out folders whose names merely end the same way.
            if (path->starts_with(".velquin/") || path->find("/.velquin/") != std::string::npos)
                continue;
            // Files are matched by exact path and stay in the order they were first changed. The
            // created flag is set by the first call that counts for a path and later calls leave
            // it alone.
            auto at
                = std::find_if(out.begin(), out.end(), [&](FileChange const& f) { return f.path == *path; });
            if (at != out.end()) {
                at->added += delta->first;
                at->removed += delta->second;
            } else
                out.push_back({ std::move(*path), delta->first, delta->second, call.kind() == Kind::Write });
        }
    for (auto& f : out)
        if (f.created) {
            // A created file had no lines before the turn, so its later removals are taken off its
            // additions: a write of 10 lines, then an edit of +3 and -2, gives 13 - 2 = 11 added
            // and 0 removed. The test keeps the unsigned subtraction from wrapping.
            f.added = f.added > f.removed ? f.added - f.removed : 0;
            f.removed = 0;
        }
    return out;
}

}
