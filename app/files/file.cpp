/*
 * Turns a path into text and highlighted lines for display, and works out the folder label, opener
 * path and first row that go with it. A load reads a bounded number of bytes, rejects binary
 * content, repairs invalid UTF-8 and only then highlights, so the tokens refer to the text that is
 * kept. Errors come back as values, and nothing here keeps state between calls.
 */
#include <app/files/file.hpp>

#include <app/core/media_kind.hpp>

#include <app/markdown/highlight.hpp>

#include <base/file.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t largest_shown = 1'048'576;
constexpr std::size_t binary_probe = 8192;

// Works on the whole path, so "a.b/readme" gives "b/readme", which matches no extension in
// is_markdown. Only ASCII letters are lowered, whatever the locale.
std::string lower_extension(std::string_view path)
{
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(path.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The file's bytes, at most what the pane shows.
base::Expected<std::string> shown_bytes(std::string const& full, std::string const& shown)
{
    auto bytes = base::read_regular(full, largest_shown);
    if (!bytes)
        return std::unexpected(media::refusal(bytes.error(), shown));
    return std::move(*bytes);
}

}

namespace file_pane {

bool is_markdown(std::string_view path)
{
    auto ext = lower_extension(path);
    return ext == "md" || ext == "mdx" || ext == "markdown";
}

base::Expected<FileText> load_file(std::string const& full, std::string const& shown)
{
    auto bytes = TRY(shown_bytes(full, shown));
    // Only the first 8192 bytes are searched for a NUL; one further on does not make the file
    // binary.
    if (std::string_view(bytes).substr(0, binary_probe).find('\0') != std::string_view::npos)
        return std::unexpected(base::Error(base::ErrorKind::other, {}, shown + " is a binary file"));
    return highlighted(shown, base::text::lossy_utf8(bytes));
}

FileText highlighted(std::string_view shown, std::string text)
{
    FileText out;
    out.text = std::move(text);
    auto dot = shown.rfind('.');
    // A name without a dot is passed whole as the tag, such as "Makefile".
    auto tag = dot == std::string_view::npos ? shown : shown.substr(dot + 1);
    auto tokens = highlight::highlight(tag, out.text);
    out.lines = std::make_shared<std::vector<FileText::Line> const>(highlight::split_lines(out.text, tokens));
    return out;
}

std::string folder_label(std::string_view full, std::optional<std::string_view> home)
{
    auto slash = full.rfind('/');
    std::string folder
        = slash == std::string_view::npos ? std::string() : base::text::lossy_utf8(full.substr(0, slash));
    // For "/notes" the part before the slash is empty, so the root is named explicitly.
    if (slash == 0)
        folder = "/";
    if (home && !home->empty() && folder.starts_with(*home)) {
        // Only a whole leading component: "/home/al" is no prefix of "/home/alice".
        auto rest = std::string_view(folder).substr(home->size());
        if (rest.empty() || rest.starts_with('/'))
            return "~" + std::string(rest);
    }
    return folder;
}

std::string open_target(std::string const& full)
{
    if (full.empty() || full.starts_with('/'))
        return full;
    return "./" + full;
}

std::size_t first_row(std::uint32_t line, std::size_t count)
{
    std::size_t asked = std::max<std::uint32_t>(line, 1);
    std::size_t top = asked - 1 >= 4 ? asked - 1 - 4 : 0;
    return std::min(top, count == 0 ? 0 : count - 1);
}

}
