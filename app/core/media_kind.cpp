/*
 * Works out what a path names for a preview: its media kind from the extension, the full path to
 * open, and the message when reading gave nothing. Only the text of the path is looked at here;
 * the reading happens elsewhere, and its failure is passed in to be worded.
 */
#include <app/core/media_kind.hpp>

#include <base/file.hpp>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace media {

std::optional<Kind> kind(std::string_view path)
{
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    // For "a.b/readme" this is "b/readme", which matches no kind; a trailing dot leaves an empty
    // extension, which matches none either.
    std::string ext(path.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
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

char const* format_name(Kind kind)
{
    switch (kind) {
    case Kind::png:
        return "png";
    case Kind::jpeg:
        return "jpeg";
    case Kind::webp:
        return "webp";
    case Kind::gif:
        return "gif";
    case Kind::svg:
        return "svg";
    case Kind::bmp:
        return "bmp";
    case Kind::tiff:
        return "tiff";
    case Kind::pdf:
        return "pdf";
    }
    return "";
}

// With base "/work", "a/b.png" gives "/work/a/b.png", while an absolute path replaces the base.
// Only a leading "~/" is expanded; "~name/x" is joined like any other path.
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

// The pane's text for a path that gave no file to show.
namespace {

    std::string not_shown_text(base::ReadFailure const& why, std::string const& shown)
    {
        using K = base::ReadFailure::Kind;
        switch (why.kind) {
        case K::folder:
            return shown + " is a folder";
        case K::not_regular:
            // The mode is compared with whole S_IF values, so it must hold the file type bits
            // alone; with permission bits left in, every case would miss.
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
        case K::open:
        case K::read:
            break;
        }
        return "Cannot open " + shown;
    }

}

// Open and read failures are answered first, with their errno; the remaining kinds have no system
// error to carry and get a worded text.
base::Error refusal(base::ReadFailure const& why, std::string const& shown)
{
    using K = base::ReadFailure::Kind;
    if (why.kind == K::open)
        return base::Error::from_errno("Cannot open " + shown, why.error);
    if (why.kind == K::read)
        return base::Error::from_errno("Cannot read " + shown, why.error);
    return base::Error(base::ErrorKind::other, {}, not_shown_text(why, shown));
}

}
