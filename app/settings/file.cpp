/*
 * Turns the settings file into a Stored record and back, keeping whatever can be read from a
 * partly damaged file. Reading checks the encoding, parses the text as a whole, maps each key to
 * its stretch of text, fills a FileForm from those stretches and moves that into the Stored;
 * writing goes through FileForm the other way. One table, file_table, names the members for both
 * directions, and a key it does not name is taken for a setting. A fell_back flag runs through the
 * reading steps, and when it is set load_from also returns the original text.
 */
#include <app/settings/apply.hpp>
#include <app/settings/file.hpp>

#include <api/record.hpp>
#include <base/file.hpp>
#include <base/json/record.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <sys/stat.h>

namespace settings {

using base::json::defaulted;
using base::json::key;

QVX_API_RECORD(SavedWorktree, "settings::SavedWorktree", key("project", &SavedWorktree::project, defaulted),
    key("directory", &SavedWorktree::directory, defaulted), key("branch", &SavedWorktree::branch, defaulted))

namespace {

    namespace json = base::json;

    bool is_blank(std::string const& s)
    {
        return base::text::trim(s).empty();
    }

    // Reads one member's captured text as T; false when it does not read whole.
    template<class T> bool read_span(json::TextReader const& whole, json::Span span, T& out)
    {
        // The piece gets a reader of its own, so a failure inside it does not stop the reading of
        // the other members.
        json::TextReader sub = whole.sub(span);
        return json_read(sub, out) && !sub.failed();
    }

    // A width as the file holds it: the shortest text that reads back as the same float, as a
    // number of the record form (so always with a fraction).
    struct Width {
        float value = 0;
    };

    bool json_read(json::TextReader& r, Width& out)
    {
        double d = 0;
        if (!json::json_read(r, d))
            return false;
        out.value = static_cast<float>(d);
        return true;
    }

    bool json_read(json::ValueReader& r, json::Value const& v, Width& out)
    {
        double d = 0;
        if (!json::json_read(r, v, d))
            return false;
        out.value = static_cast<float>(d);
        return true;
    }

    void json_write(Width w, json::Value& out)
    {
        // JSON has no infinity or NaN, so such a width is written as null.
        if (!std::isfinite(w.value)) {
            out = nullptr;
            return;
        }
        char buf[64];
        // Widening the float directly would bring out its rounding: 0.1f as a double is
        // 0.10000000149011612. Its shortest text is "0.1", and that read as a double is written as
        // 0.1 again.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, w.value);
        double d = 0;
        std::from_chars(buf, end, d);
        json::json_write(d, out);
    }

    // The file as it is written, through its table in the file's order: the eight settings first
    // (kept as the settings write them), then the lists, and the keys left out when they hold nothing.
    struct LayoutForm {
        // Optional, so that a width never set differs from a width of 0.
        std::optional<Width> sidebar;
        std::optional<Width> rail;
        std::optional<json::OrderedMap<Width>> panes;
    };
    constexpr auto layout_form_table
        = json::record<LayoutForm>(key("sidebar", &LayoutForm::sidebar, json::optional),
            key("rail", &LayoutForm::rail, json::optional), key("panes", &LayoutForm::panes, json::optional));

    bool json_read(json::TextReader& r, LayoutForm& out)
    {
        return json::detail::read_record(r, layout_form_table, out, "LayoutForm");
    }
    bool json_read(json::ValueReader& r, json::Value const& v, LayoutForm& out)
    {
        return json::detail::read_record(r, v, layout_form_table, out, "LayoutForm");
    }
    void json_write(LayoutForm const& in, json::Value& out)
    {
        json::detail::write_record(layout_form_table, in, out);
    }

    struct FileForm {
        // Takes in whatever key the table below does not name, so it can hold keys that are no
        // settings at all.
        json::OrderedMap<json::Value> settings;
        std::vector<std::string> pinned;
        std::vector<Group> groups;
        std::vector<std::string> projects;
        json::OrderedMap<SavedWorktree> worktrees;
        std::optional<std::string> dictation_command;
        std::optional<LayoutForm> layout;
        // Optional so that an empty list leaves the key out; on reading, an absent key gives an
        // empty list again.
        std::optional<std::vector<std::string>> mcp_off;
        // False in a fresh form, but read_form turns it true before it reads. A file without the
        // key thus counts as seen, and one that says false stays unseen.
        bool intro_seen = false;
    };
    // The order here is the order in the file. A member added to FileForm needs an entry here, or
    // it is not written and its key is read as a setting.
    constexpr auto file_table = json::record<FileForm>(json::extras(&FileForm::settings),
        key("pinned", &FileForm::pinned, defaulted), key("groups", &FileForm::groups, defaulted),
        key("projects", &FileForm::projects, defaulted), key("worktrees", &FileForm::worktrees, defaulted),
        key("dictationCommand", &FileForm::dictation_command, json::optional),
        key("layout", &FileForm::layout, json::optional), key("mcpOff", &FileForm::mcp_off, json::optional),
        key("introSeen", &FileForm::intro_seen, defaulted));

    void json_write(FileForm const& in, json::Value& out)
    {
        json::detail::write_record(file_table, in, out);
    }

    FileForm file_form(Stored const& s)
    {
        FileForm f;
        // The settings write themselves into an object of their own, whose members are then copied
        // one by one. That puts them at the top level of the file and not under a key.
        json::Object user;
        s.settings.write_into(user);
        for (auto const& member : user)
            f.settings.insert_or_assign(std::string(member.key()), member.value());
        f.pinned = s.pinned;
        f.groups = s.groups;
        f.projects = s.projects;
        for (auto const& [id, w] : s.worktrees)
            f.worktrees.insert_or_assign(id, w);
        f.dictation_command = s.dictation_command;
        // A layout equal to the default leaves "layout" out altogether; otherwise just the parts
        // that are set go in, so a sidebar width alone gives an object with "sidebar" and nothing
        // more.
        if (!is_default(s.layout)) {
            LayoutForm& l = f.layout.emplace();
            if (s.layout.sidebar)
                l.sidebar = Width { *s.layout.sidebar };
            if (s.layout.rail)
                l.rail = Width { *s.layout.rail };
            if (!s.layout.panes.empty()) {
                auto& panes = l.panes.emplace();
                for (auto const& [name, width] : s.layout.panes)
                    panes.insert_or_assign(name, Width { width });
            }
        }
        if (!s.mcp_off.empty())
            f.mcp_off = s.mcp_off;
        f.intro_seen = s.intro_seen;
        return f;
    }

}

bool is_default(Layout const& layout)
{
    return layout == Layout {};
}

std::optional<std::filesystem::path> app_dir()
{
    // An empty variable counts as unset. With "/c" the folder is "/c/velquin-desktop"; without the
    // variable it is ".config/velquin-desktop" in the home folder, and with no home folder there
    // is none.
    if (char const* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "velquin-desktop";
    if (auto home = base::home_folder())
        return *home / ".config" / "velquin-desktop";
    return std::nullopt;
}

namespace {

    using Spans = std::map<std::string, json::Span, std::less<>>;

    // Each member's text, the later one for a key given twice.
    Spans member_spans(json::TextReader& reader)
    {
        Spans spans;
        reader.peek_ws();
        // The result is not looked at, because read_stored calls this after the whole text has
        // parsed as an object. A new caller would have to make the same check first.
        json::read_container(reader, json::Bracket::object, [&] {
            bool first = true;
            std::string_view name;
            std::string scratch;
            int more;
            // 1 means another key was read and 0 the end of the object; another value makes the
            // callback report failure.
            while ((more = reader.next_key(first, name, scratch)) == 1) {
                // `name` is a view, so the key is copied before the reader moves on to the value.
                std::string owned(name);
                json::Span span;
                if (!reader.colon() || !reader.capture(span))
                    return false;
                // Assigned and not inserted, so in {"introSeen":false,"introSeen":true} the second
                // value stands.
                spans[owned] = span;
            }
            return more == 0;
        });
        return spans;
    }

    // The file's members through its table, each from its own text: a member that does not read
    // whole keeps its default and makes the read fall back, and the others still stand. Every key
    // the table does not name is kept for the settings.
    FileForm read_form(json::TextReader& reader, Spans const& spans, bool& fell_back)
    {
        FileForm form;
        form.intro_seen = true; // a file from before the intro had it seen
        auto named = [&](std::string_view name) {
            bool found = false;
            file_table.each([&]<class K>(K const& k) {
                // The extras entry stands for many keys and has no name to compare, hence the test
                // at compile time.
                if constexpr (!K::is_extras)
                    found = found || k.name == name;
            });
            return found;
        };
        file_table.each([&]<class K>(K const& k) {
            if constexpr (K::is_extras) {
                for (auto const& [name, span] : spans) {
                    // A key with an entry in the table is read in the other branch; without this
                    // test it would also land among the settings.
                    if (named(name))
                        continue;
                    json::Value value;
                    if (read_span(reader, span, value))
                        (form.*(k.member)).insert_or_assign(name, std::move(value));
                    else
                        fell_back = true;
                }
            } else {
                auto at = spans.find(k.name);
                // An absent key is no damage: the default stays and fell_back is left alone, so a
                // file written before the key existed still reads as whole.
                if (at == spans.end())
                    return;
                auto& member = form.*(k.member);
                // Read into a fresh value and moved over once it is complete. If a list fails at
                // its third entry, the first two do not slip into the form; the member keeps its
                // default.
                std::remove_reference_t<decltype(member)> value {};
                json::TextReader sub = reader.sub(at->second);
                if (json::detail::read_field_text<decltype(value)>(sub, &value) && !sub.failed())
                    member = std::move(value);
                else
                    fell_back = true;
            }
        });
        return form;
    }

    void drop_blank(std::vector<std::string>& list)
    {
        std::erase_if(list, is_blank);
    }

    // The eight settings from their members, each on its own.
    void read_settings(FileForm const& form, Stored& s, bool& fell_back)
    {
        // Looks up the known names and passes over other keys without a fallback. A known setting
        // whose value parse refuses keeps its default, sets the flag and does not hold up the next
        // one.
        for (auto name : keys::all) {
            auto const* v = form.settings.find(name);
            if (!v)
                continue;
            if (auto change = SettingChange::parse(name, *v))
                apply(s.settings, *change);
            else
                fell_back = true;
        }
    }

    // The record from what the file held, without the blank entries and widths as floats.
    void read_members(FileForm&& form, Stored& s)
    {
        s.pinned = std::move(form.pinned);
        s.groups = std::move(form.groups);
        // A group goes as a whole when its name is blank. Dropping entries here and below does not
        // count as a fallback, so it does not make load_from return the text as damaged.
        std::erase_if(s.groups, [](Group const& g) { return is_blank(g.name); });
        s.projects = std::move(form.projects);
        drop_blank(s.projects);
        for (auto& [id, worktree] : form.worktrees.entries)
            if (!is_blank(worktree.directory))
                s.worktrees.insert_or_assign(id, std::move(worktree));
        if (form.dictation_command) {
            // "  rec  " is kept as "rec", and a command of blanks alone counts as none. The
            // trimmed text is copied into a string of its own, as the form does not outlive the
            // read.
            auto trimmed = base::text::trim(*form.dictation_command);
            if (!trimmed.empty())
                s.dictation_command = std::string(trimmed);
        }
        if (form.layout) {
            if (form.layout->sidebar)
                s.layout.sidebar = form.layout->sidebar->value;
            if (form.layout->rail)
                s.layout.rail = form.layout->rail->value;
            // value_or returns a map by value, which the loop keeps alive while it runs; with no
            // panes it is empty and the body is skipped.
            for (auto const& [name, width] : form.layout->panes.value_or(json::OrderedMap<Width> {}))
                s.layout.panes.insert_or_assign(name, width.value);
        }
        s.mcp_off = std::move(form.mcp_off).value_or(std::vector<std::string> {});
        drop_blank(s.mcp_off);
        s.intro_seen = form.intro_seen;
    }

}

Read read_stored(std::string_view text)
{
    Read out;
    // Set before the parse, so that a text that cannot be read at all also counts the intro as
    // seen.
    out.stored.intro_seen = true;
    // Settles whether the text is well formed as a whole; the parsed value is then left aside, and
    // the members are read again from their own text. A text such as [1] parses but is no object,
    // so it gives the defaults and a fallback.
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) {
        out.fell_back = true;
        return out;
    }
    json::TextReader reader(text);
    auto spans = member_spans(reader);
    auto form = read_form(reader, spans, out.fell_back);
    read_settings(form, out.stored, out.fell_back);
    // Comes last because it moves the lists out of the form.
    read_members(std::move(form), out.stored);
    return out;
}

// Drops the fell_back flag, so a caller that has to know about damage uses read_stored.
Stored from_json(std::string_view text)
{
    return read_stored(text).stored;
}

std::string write_stored(Stored const& s)
{
    return json::pretty(json::to_text(file_form(s)));
}

base::Expected<void> save(Stored const& stored, std::filesystem::path const& path)
{
    // The file written is `target`, which lies in another folder than `path` when `path` is a
    // link. That is why two folders are seen to below, and a failure in either returns before the
    // file is touched.
    auto target = TRY(save_target(path));
    // The file holds project paths and prompts: the folder and the file are the user's alone. The
    // folder a link leads into is only made, not changed.
    if (auto folder = path.parent_path(); !folder.empty())
        if (auto made = base::private_folder(folder); !made)
            return made;
    // Without a link this is the folder just made, and create_directories takes an existing folder
    // as success.
    if (auto folder = target.parent_path(); !folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return std::unexpected(base::Error::from_code("create the folder " + folder.string(), ec));
    }
    return base::replace_file(target, write_stored(stored), 0600);
}

Loaded load()
{
    return load_from(app_dir());
}

Loaded load_from(std::optional<std::filesystem::path> folder)
{
    Loaded out;
    // With no folder the result is the defaults, and its path stays unset.
    if (!folder)
        return out;
    // Set before the read, so the result names the file even when it is missing or cannot be read.
    out.path = *folder / "settings.json";
    auto text = base::read_regular(*out.path);
    if (!text) {
        auto const& why = text.error();
        // ENOENT means there is no such file, ENOTDIR that something on the way to it is not a
        // folder. Both count as no settings yet and give the defaults without an error, while a
        // refusal such as EACCES is passed on in `unreadable`.
        bool missing
            = why.kind == base::ReadFailure::Kind::open && (why.error == ENOENT || why.error == ENOTDIR);
        if (!missing && why.error != 0)
            out.unreadable = base::Error::from_errno({}, why.error);
        return out;
    }
    // Text in another encoding is not read in part: the record keeps its defaults and the bytes go
    // back whole.
    if (!base::text::is_valid_utf8(*text)) {
        out.damaged_text = std::move(*text);
        return out;
    }
    auto read = read_stored(*text);
    out.stored = std::move(read.stored);
    // Moved only now, since read_stored works on a view of this text. What could be read is
    // returned beside it.
    if (read.fell_back)
        out.damaged_text = std::move(*text);
    return out;
}

}
