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

    // The layout as the file holds it; widths become 32-bit floats afterwards.
    struct LayoutText {
        std::optional<double> sidebar;
        std::optional<double> rail;
        json::OrderedMap<double> panes;
    };
    constexpr auto layout_table
        = json::record<LayoutText>(key("sidebar", &LayoutText::sidebar, json::optional),
            key("rail", &LayoutText::rail, json::optional), key("panes", &LayoutText::panes, defaulted));

    bool json_read(json::TextReader& r, LayoutText& out)
    {
        return json::detail::read_record(r, layout_table, out, "Layout");
    }

    bool is_blank(std::string const& s)
    {
        return base::text::trim(s).empty();
    }

    // Reads one member's captured text as T; false when it does not read whole.
    template<class T> bool read_span(json::TextReader const& whole, json::Span span, T& out)
    {
        json::TextReader sub = whole.sub(span);
        return json_read(sub, out) && !sub.failed();
    }

    // The nested text of the file: each member on its own line, two blanks per level.
    class Pretty {
    public:
        std::string take() { return std::move(m_out); }

        void open(char bracket)
        {
            m_out += bracket;
            m_first.push_back(true);
        }
        void close(char bracket)
        {
            bool empty = m_first.back();
            m_first.pop_back();
            if (!empty)
                line();
            m_out += bracket;
        }
        void key(std::string_view name)
        {
            item();
            json::write_string_to(m_out, name);
            m_out += ": ";
        }
        // An array element.
        void element() { item(); }
        void raw(std::string_view text) { m_out += text; }
        void string(std::string_view s) { json::write_string_to(m_out, s); }
        // Members whose values are strings, in this order.
        void string_members(std::initializer_list<std::pair<std::string_view, std::string_view>> members)
        {
            for (auto const& [name, value] : members) {
                key(name);
                string(value);
            }
        }
        void strings(std::vector<std::string> const& list)
        {
            open('[');
            for (auto const& s : list) {
                element();
                string(s);
            }
            close(']');
        }

    private:
        void item()
        {
            if (!m_first.back())
                m_out += ',';
            m_first.back() = false;
            line();
        }
        void line()
        {
            m_out += '\n';
            m_out.append(2 * m_first.size(), ' ');
        }

        std::string m_out;
        std::vector<bool> m_first;
    };

    // The shortest text that reads back as the same float, always with a fraction.
    std::string width_text(float f)
    {
        if (!std::isfinite(f))
            return "null";
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
        std::string s(buf, end);
        if (s.find('.') == std::string::npos) {
            auto e = s.find('e');
            s.insert(e == std::string::npos ? s.size() : e, ".0");
        }
        return s;
    }

}

bool is_default(Layout const& layout)
{
    return layout == Layout {};
}

std::optional<std::filesystem::path> app_dir()
{
    if (char const* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "velquin-desktop";
    if (auto home = base::home_folder())
        return *home / ".config" / "velquin-desktop";
    return std::nullopt;
}

Read read_stored(std::string_view text)
{
    Read out;
    out.stored.intro_seen = true;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) {
        out.fell_back = true;
        return out;
    }
    auto const& object = parsed->get_object();

    // Each member's text, the later one for a key given twice.
    json::TextReader reader(text);
    std::map<std::string, json::Span, std::less<>> spans;
    reader.peek_ws();
    json::read_container(reader, json::Bracket::object, [&] {
        bool first = true;
        std::string_view name;
        std::string scratch;
        int more;
        while ((more = reader.next_key(first, name, scratch)) == 1) {
            std::string owned(name);
            json::Span span;
            if (!reader.colon() || !reader.capture(span))
                return false;
            spans[owned] = span;
        }
        return more == 0;
    });

    auto& s = out.stored;
    auto refused = [&] { out.fell_back = true; };

    for (auto name : { "theme", "fontSize", "transcriptView", "agentBrowser", "checkUpdates" }) {
        auto const* v = object.if_contains(name);
        if (!v)
            continue;
        if (auto change = SettingChange::parse(name, *v))
            apply(s.settings, *change);
        else
            refused();
    }
    for (auto [name, field] : { std::pair { "notifications", &Settings::notifications },
             std::pair { "keepAwake", &Settings::keep_awake } }) {
        auto const* v = object.if_contains(name);
        if (!v)
            continue;
        if (auto on = parse_switch(name, *v))
            s.settings.*field = *on;
        else
            refused();
    }
    if (auto const* v = object.if_contains("frameTiming")) {
        if (auto const* b = v->if_bool())
            s.settings.frame_timing = *b;
        else
            refused();
    }

    // A list, a map or the layout is read whole or not at all.
    auto read_member = [&](std::string_view name, auto& into) {
        auto at = spans.find(name);
        if (at == spans.end())
            return;
        std::decay_t<decltype(into)> value {};
        if (read_span(reader, at->second, value))
            into = std::move(value);
        else
            refused();
    };
    auto drop_blank = [](std::vector<std::string>& list) { std::erase_if(list, is_blank); };

    read_member("pinned", s.pinned);
    read_member("groups", s.groups);
    std::erase_if(s.groups, [](Group const& g) { return is_blank(g.name); });
    read_member("projects", s.projects);
    drop_blank(s.projects);

    json::OrderedMap<SavedWorktree> worktrees;
    read_member("worktrees", worktrees);
    for (auto& [id, worktree] : worktrees.entries)
        if (!is_blank(worktree.directory))
            s.worktrees.insert_or_assign(id, std::move(worktree));

    if (auto const* v = object.if_contains("dictationCommand")) {
        if (auto const* command = v->if_string()) {
            auto trimmed = base::text::trim(*command);
            if (!trimmed.empty())
                s.dictation_command = std::string(trimmed);
        } else {
            refused();
        }
    }

    LayoutText layout;
    bool had_layout = spans.contains("layout");
    read_member("layout", layout);
    if (had_layout) {
        if (layout.sidebar)
            s.layout.sidebar = static_cast<float>(*layout.sidebar);
        if (layout.rail)
            s.layout.rail = static_cast<float>(*layout.rail);
        for (auto const& [name, width] : layout.panes)
            s.layout.panes.insert_or_assign(name, static_cast<float>(width));
    }

    read_member("mcpOff", s.mcp_off);
    drop_blank(s.mcp_off);

    if (auto const* v = object.if_contains("introSeen")) {
        if (auto const* b = v->if_bool())
            s.intro_seen = *b;
        else
            refused();
    }
    return out;
}

Stored from_json(std::string_view text)
{
    return read_stored(text).stored;
}

std::string write_stored(Stored const& s)
{
    Pretty p;
    p.open('{');
    json::Object user;
    s.settings.write_into(user);
    for (auto const& member : user) {
        p.key(member.key());
        p.raw(json::write(member.value()));
    }
    p.key("pinned");
    p.strings(s.pinned);
    p.key("groups");
    p.open('[');
    for (auto const& g : s.groups) {
        p.element();
        p.open('{');
        p.string_members({ { "name", g.name } });
        p.key("sessionIds");
        p.strings(g.session_ids);
        p.close('}');
    }
    p.close(']');
    p.key("projects");
    p.strings(s.projects);
    p.key("worktrees");
    p.open('{');
    for (auto const& [id, w] : s.worktrees) {
        p.key(id);
        p.open('{');
        p.string_members({ { "project", w.project }, { "directory", w.directory }, { "branch", w.branch } });
        p.close('}');
    }
    p.close('}');
    if (s.dictation_command) {
        p.key("dictationCommand");
        p.string(*s.dictation_command);
    }
    if (!is_default(s.layout)) {
        p.key("layout");
        p.open('{');
        if (s.layout.sidebar) {
            p.key("sidebar");
            p.raw(width_text(*s.layout.sidebar));
        }
        if (s.layout.rail) {
            p.key("rail");
            p.raw(width_text(*s.layout.rail));
        }
        if (!s.layout.panes.empty()) {
            p.key("panes");
            p.open('{');
            for (auto const& [name, width] : s.layout.panes) {
                p.key(name);
                p.raw(width_text(width));
            }
            p.close('}');
        }
        p.close('}');
    }
    if (!s.mcp_off.empty()) {
        p.key("mcpOff");
        p.strings(s.mcp_off);
    }
    p.key("introSeen");
    p.raw(s.intro_seen ? "true" : "false");
    p.close('}');
    return p.take();
}

std::expected<void, std::string> save(Stored const& stored, std::filesystem::path const& path)
{
    auto target = TRY(save_target(path));
    if (auto folder = target.parent_path(); !folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return std::unexpected(base::Error { "create the folder " + folder.string(), ec.message() });
    }
    return base::replace_file(target, write_stored(stored));
}

std::expected<std::filesystem::path, std::string> save_target(std::filesystem::path const& path)
{
    auto at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st { };
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return at; // made by the save, or its folder's failure told there
            return std::unexpected(at.string() + ": " + std::strerror(errno));
        }
        if (S_ISREG(st.st_mode))
            return at;
        if (S_ISDIR(st.st_mode))
            return std::unexpected(at.string() + " is a folder");
        if (!S_ISLNK(st.st_mode))
            return std::unexpected(at.string() + " is not a regular file");
        std::error_code ec;
        auto next = std::filesystem::read_symlink(at, ec);
        if (ec)
            return std::unexpected(at.string() + ": " + ec.message());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::unexpected(path.string() + ": " + std::strerror(ELOOP));
}

Loaded load()
{
    return load_from(app_dir());
}

Loaded load_from(std::optional<std::filesystem::path> folder)
{
    Loaded out;
    if (!folder)
        return out;
    out.path = *folder / "settings.json";
    auto text = base::read_regular(*out.path);
    if (!text) {
        auto const& why = text.error();
        bool missing
            = why.kind == base::ReadFailure::Kind::open && (why.error == ENOENT || why.error == ENOTDIR);
        if (!missing && why.error != 0)
            out.unreadable = std::strerror(why.error);
        return out;
    }
    if (!base::text::is_valid_utf8(*text)) {
        out.damaged_text = std::move(*text);
        return out;
    }
    auto read = read_stored(*text);
    out.stored = std::move(read.stored);
    if (read.fell_back)
        out.damaged_text = std::move(*text);
    return out;
}

}
