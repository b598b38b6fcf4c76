#include <app/media/media.hpp>

#include <app/media/private_files.hpp>
#include <app/media/renders.hpp>

#include <base/file.hpp>
#include <base/result.hpp>

#include <ui/renderer.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace media {

namespace {

    using Clock = std::chrono::steady_clock;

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

    std::string first_line(std::string const& text)
    {
        auto line = text.substr(0, text.find('\n'));
        if (line.ends_with('\r'))
            line.pop_back();
        return line;
    }

    // What pdfinfo beside pdftoppm tells of the PDF open as `fd`: how many pages it has, and the
    // media box of each page drawn (which pdftoppm draws), in points; none when it cannot tell.
    struct Layout {
        std::optional<std::uint32_t> pages;
        std::vector<std::pair<double, double>> boxes;
    };

    std::optional<std::uint32_t> number_after(std::string_view line, std::string_view label)
    {
        line.remove_prefix(label.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint32_t n = 0;
        auto [stop, err] = std::from_chars(line.data(), line.data() + line.size(), n);
        if (err != std::errc {} || stop == line.data())
            return std::nullopt;
        return n;
    }

    // "Page    3 MediaBox:     0.00     0.00   612.00   792.00"
    std::optional<std::pair<double, double>> media_box(std::string_view line)
    {
        auto at = line.find("MediaBox:");
        if (!line.starts_with("Page") || at == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(at + 9);
        double v[4] {};
        for (auto& x : v) {
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            auto [stop, err] = std::from_chars(line.data(), line.data() + line.size(), x);
            if (err != std::errc {})
                return std::nullopt;
            line.remove_prefix(std::size_t(stop - line.data()));
        }
        return std::pair { std::abs(v[2] - v[0]), std::abs(v[3] - v[1]) };
    }

    Layout layout_of(std::string_view said)
    {
        Layout out;
        for (std::size_t at = 0; at < said.size();) {
            auto end = said.find('\n', at);
            std::string_view line(said.data() + at, (end == std::string::npos ? said.size() : end) - at);
            at = end == std::string::npos ? said.size() : end + 1;
            if (line.starts_with("Pages:"))
                out.pages = number_after(line, "Pages:");
            else if (auto box = media_box(line))
                out.boxes.push_back(*box);
        }
        return out;
    }

    std::optional<Layout> document_layout(
        std::filesystem::path const& pdftoppm, int fd, std::uint64_t load, Clock::time_point deadline)
    {
        auto program = pdftoppm.parent_path() / "pdfinfo";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(program, ec))
            return std::nullopt;
        auto ran = run_for_load(load,
            { program.native(), "-box", "-f", "1", "-l", std::to_string(pdf_pages), "/dev/fd/3" }, fd,
            deadline, true);
        if (!ran || ran->end != Ran::End::finished || !WIFEXITED(ran->status)
            || WEXITSTATUS(ran->status) != 0)
            return std::nullopt;
        return layout_of(ran->out);
    }

    // The dots per inch a page of w x h points is drawn at: 110, or fewer for a page that would take
    // more pixels than a page may.
    double page_dpi(std::pair<double, double> box)
    {
        auto [w, h] = box;
        double dpi = pdf_dpi;
        if (!(w > 0 && h > 0))
            return dpi;
        if (w * h * dpi * dpi / (72.0 * 72.0) > pdf_page_pixels)
            dpi = 72.0 * std::sqrt(pdf_page_pixels / (w * h));
        if (std::max(w, h) * dpi / 72.0 > pdf_page_side)
            dpi = 72.0 * pdf_page_side / std::max(w, h);
        // Rounded down to a hundredth, so that the page stays within both.
        return dpi >= pdf_dpi ? double(pdf_dpi) : std::floor(dpi * 100) / 100;
    }

    // One pdftoppm run: pages first to last at one resolution; without the pages' sizes, every
    // page fitted to a square of `pdf_page_fallback` pixels.
    struct Run {
        int first = 1, last = pdf_pages;
        std::optional<double> dpi;
    };

    std::vector<Run> runs_of(std::optional<Layout> const& layout)
    {
        if (!layout || layout->boxes.empty())
            return { Run {} };
        std::vector<Run> runs;
        for (std::size_t i = 0; i < layout->boxes.size() && i < std::size_t(pdf_pages); ++i) {
            int page = int(i) + 1;
            double dpi = page_dpi(layout->boxes[i]);
            if (!runs.empty() && runs.back().dpi == dpi && runs.back().last == page - 1)
                runs.back().last = page;
            else
                runs.push_back({ page, page, dpi });
        }
        return runs;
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

    // The shortest text that reads back as the number.
    std::string decimal(double v)
    {
        char text[32];
        auto [end, err] = std::to_chars(text, text + sizeof text, v);
        return err == std::errc {} ? std::string(text, end) : std::to_string(v);
    }

    std::string seconds(std::chrono::milliseconds time)
    {
        return decimal(double(time.count()) / 1000) + " s";
    }

    // Why a run of `name` failed, in the pane's words; none when it drew.
    std::optional<base::Error> run_failure(
        Ran const& ran, std::string const& name, std::string const& shown, std::chrono::milliseconds time)
    {
        auto drawing = "Cannot draw " + shown;
        using K = base::ErrorKind;
        if (ran.end == Ran::End::ended)
            return base::Error(K::cancelled, drawing, "stopped");
        if (ran.end == Ran::End::late)
            return base::Error(K::timed_out, drawing, name + " did not finish in " + seconds(time));
        if (WIFSIGNALED(ran.status)) {
            char const* abbrev = ::sigabbrev_np(WTERMSIG(ran.status));
            return base::Error(K::other, drawing,
                name + " was killed by "
                    + (abbrev ? "SIG" + std::string(abbrev)
                              : "signal " + std::to_string(WTERMSIG(ran.status))));
        }
        if (WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0)
            return std::nullopt;
        auto line = first_line(ran.err);
        return line.empty() ? base::Error(K::other, {}, "pdftoppm failed")
                            : base::Error(K::other, drawing, line);
    }

    // Runs pdftoppm on the file open as `fd`, its pages drawn into `dir` at the resolution each
    // page's size allows, one run at a time and all within the bounds' time; why it failed, else
    // nothing.
    base::Expected<void> draw_pages(std::filesystem::path const& program, int fd,
        std::filesystem::path const& dir, std::string const& shown, Bounds const& bounds,
        std::optional<Layout> const& layout, Clock::time_point deadline)
    {
        std::string prefix = (dir / "page").native();
        for (auto const& run : runs_of(layout)) {
            std::vector<std::string> argv { program.native(), "-png" };
            if (run.dpi)
                argv.insert(argv.end(), { "-r", decimal(*run.dpi), "-f", std::to_string(run.first) });
            else
                argv.insert(argv.end(), { "-scale-to", std::to_string(pdf_page_fallback) });
            argv.insert(argv.end(), { "-l", std::to_string(run.last), "/dev/fd/3", prefix });
            auto ran = run_for_load(bounds.load, argv, fd, deadline, false);
            if (!ran)
                return std::unexpected(base::Error::from_errno("Cannot draw " + shown, ran.error()));
            if (auto failed = run_failure(*ran, "pdftoppm", shown, bounds.time))
                return std::unexpected(std::move(*failed));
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
    base::Expected<std::vector<Page>> pdf_pages_of(int fd, std::string const& shown, Bounds const& bounds)
    {
        auto program = find_pdftoppm();
        if (!program)
            return std::unexpected(base::Error(base::ErrorKind::not_found, {},
                "Showing " + shown
                    + " needs poppler's pdftoppm (install poppler-utils); Open shows it in your PDF app"));
        auto deadline = Clock::now() + bounds.time;
        auto layout = document_layout(*program, fd, bounds.load, deadline);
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
        if (auto drawn = draw_pages(*program, fd, *dir, shown, bounds, layout, deadline); !drawn)
            return std::unexpected(std::move(drawn).error());
        auto shown_pages = drawn_pages(*dir);
        if (shown_pages.empty())
            return std::unexpected(base::Error(base::ErrorKind::other, {}, shown + " has no pages to show"));
        // Drawn to the limit: the document may have more, which the pane says.
        if (layout && layout->pages && *layout->pages > shown_pages.size())
            for (auto& page : shown_pages)
                page.of = *layout->pages;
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

base::Expected<std::vector<Page>> load(std::string const& full, std::string const& shown, Bounds bounds)
{
    auto k = kind(full);
    if (!k)
        return std::unexpected(base::Error(base::ErrorKind::other, "Cannot draw " + shown, "not a picture"));
    if (*k == Kind::pdf) {
        // Any size: pdftoppm reads only the pages it draws.
        auto fd = base::open_regular(full);
        if (!fd)
            return std::unexpected(media::refusal(fd.error(), shown));
        auto pages = pdf_pages_of(*fd, shown, bounds);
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
