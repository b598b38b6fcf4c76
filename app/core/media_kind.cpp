#include <app/core/media_kind.hpp>

#include <base/file.hpp>

#include <filesystem>

namespace media {

std::optional<Kind> kind(std::string_view path)
{
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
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

}
