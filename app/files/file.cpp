#include <app/files/file.hpp>

#include <app/markdown/highlight.hpp>

#include <base/file.hpp>
#include <base/text.hpp>

#include <ui/renderer.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t largest_shown = 1'048'576;
constexpr std::size_t binary_probe = 8192;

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

// The pane's text for a path that gave no file to show.
std::string refused(base::ReadFailure const& why, std::string const& shown)
{
    using K = base::ReadFailure::Kind;
    switch (why.kind) {
    case K::open:
        return "Cannot open " + shown + ": " + std::strerror(why.error);
    case K::folder:
        return shown + " is a folder";
    case K::not_regular:
        switch (why.mode) {
        case S_IFCHR:
        case S_IFBLK:
            return shown + " is a device, not a file";
        case S_IFIFO:
            return shown + " is a named pipe, not a file";
        case S_IFSOCK:
            return shown + " is a socket, not a file";
        default:
            return shown + " is not a regular file";
        }
    case K::too_large:
        return shown + " is too large to preview";
    case K::read:
        return "Cannot read " + shown + ": " + std::strerror(why.error);
    }
    return "Cannot open " + shown;
}

// The file's bytes, at most what the pane shows.
std::expected<std::string, std::string> shown_bytes(std::string const& full, std::string const& shown)
{
    auto bytes = base::read_regular(full, largest_shown);
    if (!bytes)
        return std::unexpected(refused(bytes.error(), shown));
    return std::move(*bytes);
}

std::uint32_t be16(std::string_view b, std::size_t i)
{
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]));
}
std::uint32_t be32(std::string_view b, std::size_t i)
{
    return be16(b, i) << 16 | be16(b, i + 2);
}
std::uint32_t le16(std::string_view b, std::size_t i)
{
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
}

// The natural size from the picture's header, for the formats whose header says it plainly.
std::pair<std::uint32_t, std::uint32_t> natural_size(std::string_view b, media::Kind kind)
{
    using K = media::Kind;
    if (kind == K::png && b.size() >= 24 && b.substr(12, 4) == "IHDR")
        return { be32(b, 16), be32(b, 20) };
    if (kind == K::gif && b.size() >= 10)
        return { le16(b, 6), le16(b, 8) };
    if (kind == K::bmp && b.size() >= 26)
        return { le16(b, 18), le16(b, 22) };
    if (kind == K::jpeg) {
        for (std::size_t i = 2; i + 9 < b.size();) {
            if (static_cast<unsigned char>(b[i]) != 0xff)
                break;
            auto marker = static_cast<unsigned char>(b[i + 1]);
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
                return { be16(b, i + 7), be16(b, i + 5) };
            i += 2 + be16(b, i + 2);
        }
    }
    return { 0, 0 };
}

char const* format_name(media::Kind kind)
{
    switch (kind) {
    case media::Kind::png:
        return "png";
    case media::Kind::jpeg:
        return "jpeg";
    case media::Kind::webp:
        return "webp";
    case media::Kind::gif:
        return "gif";
    case media::Kind::svg:
        return "svg";
    case media::Kind::bmp:
        return "bmp";
    case media::Kind::tiff:
        return "tiff";
    case media::Kind::pdf:
        return "pdf";
    }
    return "";
}

// Why the picture's bytes cannot be drawn, decoded here on the worker the way the pane would; none
// when they can.
std::optional<std::string> undrawable(std::string const& bytes, media::Kind kind)
{
    std::span<std::uint8_t const> data(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    auto drawn = kind == media::Kind::svg ? ui::rasterize_svg(data, 16, 16) : ui::decode_image(data);
    if (drawn)
        return std::nullopt;
    std::string why = drawn.error().message;
    for (std::string_view step : { "decode picture: ", "read svg: ", "draw svg: " })
        if (why.starts_with(step))
            why.erase(0, step.size());
    return why;
}

// pdftoppm writes one PNG per page into a private folder; those become the pages. It reads the
// file already opened here (as its descriptor 3), so what it reads is the regular file checked.
std::expected<std::vector<media::Page>, std::string> pdf_pages(int fd, std::string const& shown)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qvx-pdf-XXXXXX").native();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected("Cannot draw " + shown + ": " + std::strerror(errno));
    std::filesystem::path dir = pattern;
    std::string prefix = (dir / "page").native();
    // At most 60 pages: every page shown is a picture held while the file is open.
    char const* argv[] = { "pdftoppm", "-png", "-r", "96", "-l", "60", "/dev/fd/3", prefix.c_str(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "pdftoppm", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::error_code ec;
    if (rc != 0) {
        std::filesystem::remove_all(dir, ec);
        return std::unexpected("Showing " + shown
            + " needs poppler's pdftoppm (install poppler-utils); Open shows it in your PDF app");
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(dir, ec))
        files.push_back(entry.path());
    // page-1.png ... page-10.png: by length, then by name, is page order.
    std::sort(files.begin(), files.end(), [](auto const& a, auto const& b) {
        return std::pair(a.native().size(), a.native()) < std::pair(b.native().size(), b.native());
    });
    std::vector<media::Page> pages;
    for (auto const& f : files) {
        auto bytes = base::read_file(f);
        if (!bytes)
            continue;
        auto [w, h] = natural_size(*bytes, media::Kind::png);
        pages.push_back({ w, h, std::vector<std::uint8_t>(bytes->begin(), bytes->end()), "png" });
    }
    std::filesystem::remove_all(dir, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(std::string("pdftoppm failed"));
    if (pages.empty())
        return std::unexpected(shown + " has no pages to show");
    return pages;
}

}

namespace file_pane {

bool is_markdown(std::string_view path)
{
    auto ext = lower_extension(path);
    return ext == "md" || ext == "mdx" || ext == "markdown";
}

std::expected<FileText, std::string> load_file(std::string const& full, std::string const& shown)
{
    auto bytes = shown_bytes(full, shown);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (std::string_view(*bytes).substr(0, binary_probe).find('\0') != std::string_view::npos)
        return std::unexpected(shown + " is a binary file");
    return highlighted(shown, base::text::lossy_utf8(*bytes));
}

FileText highlighted(std::string_view shown, std::string text)
{
    FileText out;
    out.text = std::move(text);
    auto dot = shown.rfind('.');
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

namespace media {

std::optional<Kind> kind(std::string_view path)
{
    auto ext = lower_extension(path);
    if (ext == "png")
        return Kind::png;
    if (ext == "jpg" || ext == "jpeg")
        return Kind::jpeg;
    if (ext == "webp")
        return Kind::webp;
    if (ext == "gif")
        return Kind::gif;
    if (ext == "svg")
        return Kind::svg;
    if (ext == "bmp")
        return Kind::bmp;
    if (ext == "tif" || ext == "tiff")
        return Kind::tiff;
    if (ext == "pdf")
        return Kind::pdf;
    return std::nullopt;
}

std::string resolve(std::string_view base, std::string_view path)
{
    if (path.starts_with("~/")) {
        auto home = base::home_folder();
        if (!home)
            return std::string(path);
        return (*home / path.substr(2)).native();
    }
    if (base.empty())
        return std::string(path);
    return (std::filesystem::path(base) / path).native();
}

std::expected<std::vector<Page>, std::string> load(std::string const& full, std::string const& shown)
{
    auto k = kind(full);
    if (!k)
        return std::unexpected("Cannot draw " + shown + ": not a picture");
    if (*k == Kind::pdf) {
        // Any size: pdftoppm reads only the pages it draws.
        auto fd = base::open_regular(full);
        if (!fd)
            return std::unexpected(refused(fd.error(), shown));
        auto pages = pdf_pages(*fd, shown);
        ::close(*fd);
        return pages;
    }
    auto bytes = shown_bytes(full, shown);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (auto why = undrawable(*bytes, *k))
        return std::unexpected("Cannot draw " + shown + ": " + *why);
    auto [w, h] = natural_size(*bytes, *k);
    std::vector<Page> pages;
    pages.push_back({ w, h, std::vector<std::uint8_t>(bytes->begin(), bytes->end()), format_name(*k) });
    return pages;
}

}
