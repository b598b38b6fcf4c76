#include <app/media/media.hpp>

#include <app/media/private_files.hpp>

#include <base/file.hpp>
#include <base/result.hpp>

#include <ui/renderer.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace media {

namespace {

    std::uint32_t byte(std::string_view b, std::size_t i)
    {
        return static_cast<unsigned char>(b[i]);
    }
    std::uint32_t be16(std::string_view b, std::size_t i)
    {
        return byte(b, i) << 8 | byte(b, i + 1);
    }
    std::uint32_t be32(std::string_view b, std::size_t i)
    {
        return be16(b, i) << 16 | be16(b, i + 2);
    }
    std::uint32_t le16(std::string_view b, std::size_t i)
    {
        return byte(b, i) | byte(b, i + 1) << 8;
    }
    std::uint32_t le24(std::string_view b, std::size_t i)
    {
        return le16(b, i) | byte(b, i + 2) << 16;
    }

    // Why the picture's bytes cannot be drawn, decoded here on the worker the way the pane would
    // (a picture whose header declares more pixels than the picture layer takes is refused from
    // its header, before any decoding); none when they can.
    std::optional<std::string> undrawable(std::string const& bytes, Kind kind)
    {
        std::span<std::uint8_t const> data(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
        auto drawn = kind == Kind::svg ? ui::rasterize_svg(data, 16, 16) : ui::decode_image(data, 16 << 20);
        if (drawn)
            return std::nullopt;
        // The cause alone: the pane names the step itself.
        return drawn.error().cause();
    }

    // What a child wrote to its error output, read to the end so it never blocks on a full pipe;
    // the first 64 KiB are kept.
    std::string drain(int fd)
    {
        std::string out;
        char buffer[4096];
        for (;;) {
            auto n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (out.size() < 65536)
                out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    std::string first_line(std::string const& text)
    {
        auto line = text.substr(0, text.find('\n'));
        if (line.ends_with('\r'))
            line.pop_back();
        return line;
    }

    // How many pages the PDF open as `fd` has, as poppler's pdfinfo beside pdftoppm reads it; none
    // when it cannot tell.
    std::optional<std::uint32_t> document_pages(std::filesystem::path const& pdftoppm, int fd)
    {
        auto program = pdftoppm.parent_path() / "pdfinfo";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(program, ec))
            return std::nullopt;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return std::nullopt;
        char const* argv[] = { program.c_str(), "/dev/fd/3", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 3);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = ::posix_spawn(
            &pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            return std::nullopt;
        }
        auto said = drain(out[0]);
        ::close(out[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        for (std::size_t at = 0; at < said.size();) {
            auto end = said.find('\n', at);
            std::string_view line(said.data() + at, (end == std::string::npos ? said.size() : end) - at);
            at = end == std::string::npos ? said.size() : end + 1;
            if (!line.starts_with("Pages:"))
                continue;
            line.remove_prefix(6);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            std::uint32_t pages = 0;
            auto [stop, err] = std::from_chars(line.data(), line.data() + line.size(), pages);
            if (err == std::errc {} && stop != line.data())
                return pages;
        }
        return std::nullopt;
    }

    // A new folder for one PDF's pages inside the run's private folder, named by the process and
    // the time; a name already taken (two loads in one millisecond) moves on to the next one.
    base::Expected<std::filesystem::path> pages_folder()
    {
        auto run = run_folder();
        if (!run)
            return std::unexpected(std::move(run).error());
        auto since = std::chrono::system_clock::now().time_since_epoch();
        auto ms
            = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
        for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
            auto path = *run / ("qvx-pdf-" + std::to_string(::getpid()) + "-" + std::to_string(ms));
            if (::mkdir(path.c_str(), 0700) == 0)
                return path;
            if (errno != EEXIST)
                return std::unexpected(base::Error::from_errno({}, errno));
        }
        return std::unexpected(base::Error::from_errno({}, EEXIST));
    }

    // Runs pdftoppm on the file open as `fd`, its pages drawn into `dir`; why it failed, else
    // nothing.
    base::Expected<void> draw_pages(std::filesystem::path const& program, int fd,
        std::filesystem::path const& dir, std::string const& shown)
    {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0)
            return std::unexpected(base::Error::from_errno("Cannot draw " + shown, errno));
        std::string prefix = (dir / "page").native();
        auto pages = std::to_string(pdf_pages), dpi = std::to_string(pdf_dpi);
        char const* argv[] = { program.c_str(), "-png", "-r", dpi.c_str(), "-l", pages.c_str(), "/dev/fd/3",
            prefix.c_str(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 3);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        pid_t pid = 0;
        int rc = ::posix_spawn(
            &pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        if (rc != 0) {
            ::close(err[0]);
            return std::unexpected(base::Error::from_errno("Cannot draw " + shown, rc));
        }
        auto errors = drain(err[0]);
        ::close(err[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            auto line = first_line(errors);
            return std::unexpected(line.empty()
                    ? base::Error(base::ErrorKind::other, {}, "pdftoppm failed")
                    : base::Error(base::ErrorKind::other, "Cannot draw " + shown, line));
        }
        return {};
    }

    // The pages drawn into `dir`, in page order.
    std::vector<Page> drawn_pages(std::filesystem::path const& dir)
    {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (auto const& entry : std::filesystem::directory_iterator(dir, ec))
            files.push_back(entry.path());
        // pdftoppm pads the page numbers to one width, so the names sort in page order.
        std::sort(files.begin(), files.end());
        std::vector<Page> shown_pages;
        for (auto const& f : files) {
            auto bytes = base::read_file(f);
            if (!bytes)
                continue;
            auto size = image_size(*bytes).value_or(std::pair<std::uint32_t, std::uint32_t> { 0, 0 });
            shown_pages.push_back(
                { size.first, size.second, std::vector<std::uint8_t>(bytes->begin(), bytes->end()), "png" });
        }
        return shown_pages;
    }

    // pdftoppm draws the file already opened here (its descriptor 3, an absolute path that can never
    // read as an option), so what it reads is the regular file checked.
    base::Expected<std::vector<Page>> pdf_pages_of(int fd, std::string const& shown)
    {
        auto program = find_pdftoppm();
        if (!program)
            return std::unexpected(base::Error(base::ErrorKind::not_found, {},
                "Showing " + shown
                    + " needs poppler's pdftoppm (install poppler-utils); Open shows it in your PDF app"));
        auto dir = pages_folder();
        if (!dir)
            return std::unexpected(base::Error("Cannot draw " + shown, std::move(dir).error()));
        struct Removed {
            std::filesystem::path path;
            ~Removed()
            {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } removed { *dir };
        if (auto drawn = draw_pages(*program, fd, *dir, shown); !drawn)
            return std::unexpected(std::move(drawn).error());
        auto shown_pages = drawn_pages(*dir);
        if (shown_pages.empty())
            return std::unexpected(base::Error(base::ErrorKind::other, {}, shown + " has no pages to show"));
        // Drawn to the limit: the document may have more, which the pane says.
        if (shown_pages.size() >= std::size_t(pdf_pages))
            if (auto pages = document_pages(*program, fd); pages && *pages > shown_pages.size())
                for (auto& page : shown_pages)
                    page.of = *pages;
        return shown_pages;
    }

}

std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view b)
{
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1a\n"))
        return Size { be32(b, 16), be32(b, 20) };
    if (b.size() >= 10 && b.starts_with("GIF8"))
        return Size { le16(b, 6), le16(b, 8) };
    if (b.size() >= 16 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP" && b.substr(12, 3) == "VP8") {
        if (b.size() >= 30 && b[15] == ' ')
            return Size { le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff };
        if (b.size() >= 30 && b[15] == 'X')
            return Size { 1 + le24(b, 24), 1 + le24(b, 27) };
        return std::nullopt;
    }
    if (b.size() >= 12 && byte(b, 0) == 0xff && byte(b, 1) == 0xd8) {
        for (std::size_t n = 2; n + 9 < b.size();) {
            if (byte(b, n) != 0xff)
                return std::nullopt;
            auto marker = byte(b, n + 1);
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
                return Size { be16(b, n + 7), be16(b, n + 5) };
            n += 2 + be16(b, n + 2);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_pdftoppm()
{
    std::vector<std::filesystem::path> candidates;
    if (char const* path = std::getenv("PATH")) {
        std::string_view rest(path);
        for (;;) {
            auto colon = rest.find(':');
            candidates.push_back(std::filesystem::path(rest.substr(0, colon)) / "pdftoppm");
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (auto place : { "/opt/homebrew/bin/pdftoppm", "/usr/local/bin/pdftoppm", "/usr/bin/pdftoppm" })
        candidates.emplace_back(place);
    for (auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) {
            // An empty or relative folder of PATH would name the program by a relative path.
            return std::filesystem::absolute(c, ec);
        }
    }
    return std::nullopt;
}

base::Expected<std::vector<Page>> load(std::string const& full, std::string const& shown)
{
    auto k = kind(full);
    if (!k)
        return std::unexpected(base::Error(base::ErrorKind::other, "Cannot draw " + shown, "not a picture"));
    if (*k == Kind::pdf) {
        // Any size: pdftoppm reads only the pages it draws.
        auto fd = base::open_regular(full);
        if (!fd)
            return std::unexpected(media::refusal(fd.error(), shown));
        auto pages = pdf_pages_of(*fd, shown);
        ::close(*fd);
        return pages;
    }
    auto bytes = base::read_regular(full, largest_picture);
    if (!bytes)
        return std::unexpected(media::refusal(bytes.error(), shown));
    if (auto why = undrawable(*bytes, *k))
        return std::unexpected(base::Error(base::ErrorKind::damaged, "Cannot draw " + shown, *why));
    auto size = image_size(*bytes).value_or(std::pair<std::uint32_t, std::uint32_t> { 0, 0 });
    std::vector<Page> pages;
    pages.push_back({ size.first, size.second, std::vector<std::uint8_t>(bytes->begin(), bytes->end()),
        format_name(*k) });
    return pages;
}

}
