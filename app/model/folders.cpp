/*
 * Answers questions about folders: what to call one, whether it holds a path, and where to start.
 * The functions on string views compare text alone, those on filesystem paths compare whole
 * components, and only canonical_folder asks the file system, so it alone can fail with an error.
 */
#include <app/model/folders.hpp>
#include <app/model/text.hpp>

#include <cctype>

namespace model {

namespace {

    bool is_separator(char c)
    {
        return c == '/' || c == '\\';
    }

    std::string_view without_trailing_separators(std::string_view path)
    {
        while (!path.empty() && is_separator(path.back()))
            path.remove_suffix(1);
        return path;
    }

    // Component-wise: the folder's components begin the path's.
    bool inside(std::filesystem::path const& path, std::filesystem::path const& folder)
    {
        auto p = path.begin();
        // Whole names are compared, so "/a/bc" is not inside "/a/b", while a folder is inside
        // itself.
        for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
            if (f->empty())
                continue; // a trailing separator
            if (p == path.end() || *p != *f)
                return false;
        }
        return true;
    }

}

// Trailing separators go first: "/a/b/" gives "b", and "/" has no name left.
std::string folder_name(std::string_view path)
{
    path = without_trailing_separators(path);
    auto at = path.find_last_of("/\\");
    auto name = at == std::string_view::npos ? path : path.substr(at + 1);
    return name.empty() ? "No folder" : std::string(name);
}

std::optional<std::filesystem::path> app_folder(std::optional<std::filesystem::path> const& path)
{
    if (!path)
        return std::nullopt;
    // The search starts at the path itself and goes upwards, so of nested ".app" folders the
    // innermost wins: "/x/Y.app/bin/y" gives "/x/Y.app".
    for (auto at = *path; !at.empty(); at = at.parent_path()) {
        auto name = at.filename();
        if (name.extension() == ".app" && !name.stem().empty() && name.stem() != ".app")
            return at;
        // A root is its own parent, so without this the loop would never end.
        if (at == at.parent_path())
            break;
    }
    if (!path->has_parent_path() || path->parent_path() == *path)
        return std::nullopt;
    return path->parent_path();
}

std::optional<std::filesystem::path> start_folder(std::optional<std::filesystem::path> const& candidate,
    std::optional<std::filesystem::path> const& fallback,
    std::optional<std::filesystem::path> const& excluded,
    std::optional<std::filesystem::path> const& excluded_too)
{
    if (!candidate)
        return fallback;
    // A bare name such as "p" has no parent and so counts as a root here, which gives the
    // fallback.
    bool is_root = !candidate->has_parent_path() || candidate->parent_path() == *candidate
        || !candidate->has_relative_path();
    if (is_root || (excluded && inside(*candidate, *excluded))
        || (excluded_too && inside(*candidate, *excluded_too)))
        return fallback;
    return candidate;
}

std::expected<std::string, std::error_code> canonical_folder(std::string_view path)
{
    std::error_code error;
    // The path must exist, since canonical reports an error otherwise.
    auto resolved = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error)
        return std::unexpected(error);
    auto text = utf8(characters(resolved.native()));
    std::string_view t = text;
    // The prefix is eight characters long: "\\?\UNC\host\share" becomes "\\host\share".
    if (t.starts_with("\\\\?\\UNC\\"))
        return "\\\\" + std::string(t.substr(8));
    // "\\?\C:\p" becomes "C:\p". Other paths with this prefix keep it, and the size test guards
    // the reads at 4 and 5.
    if (t.size() >= 6 && t.starts_with("\\\\?\\") && std::isalpha(static_cast<unsigned char>(t[4]))
        && t[5] == ':')
        return std::string(t.substr(4));
    return text;
}

bool path_within(std::string_view path, std::string_view folder)
{
    folder = without_trailing_separators(folder);
    // An empty folder, or one of separators alone such as "/", holds every path.
    if (folder.empty())
        return true;
    return path.starts_with(folder) && (path.size() == folder.size() || is_separator(path[folder.size()]));
}

std::string relative_path(std::string_view path, std::string_view base)
{
    base = without_trailing_separators(base);
    // At least one character must follow the separator, so the base itself comes back unchanged,
    // with or without a trailing separator.
    if (base.empty() || path.size() <= base.size() + 1)
        return std::string(path);
    // Either separator matches the other, unlike in path_within: "C:\p\x" under "C:/p" gives "x".
    for (std::size_t i = 0; i < base.size(); ++i) {
        bool same = path[i] == base[i] || (is_separator(path[i]) && is_separator(base[i]));
        if (!same)
            return std::string(path);
    }
    if (!is_separator(path[base.size()]))
        return std::string(path);
    return std::string(path.substr(base.size() + 1));
}

}
