// Pictures: media types, data URLs, the looks of files.

#include <app/model/text.hpp>
#include <app/model/transcript.hpp>

#include <base/base64.hpp>

#include <boost/url/parse.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>

namespace model {

namespace {

    // Both makers of ToolImage draw from this one counter, so two pictures of a run do not share
    // an id; it is atomic so that this holds across threads.
    std::atomic<std::uint64_t> next_picture_id { 1 };

}

std::optional<PictureFormat> image_format(std::string_view mime)
{
    // The whole text must match, in any case: "IMAGE/PNG" is a PNG, but a type followed by
    // parameters matches nothing.
    auto m = base::text::ascii_lower(mime);
    using enum PictureFormat;
    static constexpr std::array<std::pair<std::string_view, PictureFormat>, 8> types { {
        { "image/png", png },
        { "image/jpeg", jpeg },
        { "image/jpg", jpeg },
        { "image/webp", webp },
        { "image/gif", gif },
        { "image/svg+xml", svg },
        { "image/bmp", bmp },
        { "image/tiff", tiff },
    } };
    for (auto const& [name, format] : types)
        if (m == name)
            return format;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> data_url_bytes(std::string_view url)
{
    if (url.size() <= 4 || !url.starts_with("data:"))
        return std::nullopt;
    auto comma = url.find(',', 5);
    // ";base64" is 7 characters and must end right before the first comma, starting no earlier
    // than the 5 of "data:". In "data:image/png;base64,AAAA" the comma is at 21 and the marker at
    // 14.
    if (comma == std::string_view::npos || comma < 5 + 7 || url.substr(comma - 7, 7) != ";base64")
        return std::nullopt;
    return base::base64::decode(trim(url.substr(comma + 1)));
}

std::shared_ptr<ToolImage const> ToolImage::from_bytes(std::string_view mime, std::vector<std::uint8_t> bytes)
{
    auto image = std::make_shared<ToolImage>();
    image->mime = mime;
    image->bytes = std::move(bytes);
    image->id = next_picture_id.fetch_add(1);
    return image;
}

std::shared_ptr<ToolImage const> ToolImage::from_file(
    std::string_view mime, std::filesystem::path file, std::uint64_t identity)
{
    auto image = std::make_shared<ToolImage>();
    image->mime = mime;
    image->file = std::move(file);
    image->file_identity = identity;
    image->id = next_picture_id.fetch_add(1);
    return image;
}

FileLook FileLook::of_bytes(std::string_view mime, std::vector<std::uint8_t> bytes)
{
    FileLook look;
    // Read before the bytes are moved into the picture. Bytes of other types are not kept, only
    // counted.
    look.size = bytes.size();
    if (image_format(mime))
        look.picture = ToolImage::from_bytes(mime, std::move(bytes));
    return look;
}

FileLook FileLook::of(std::string_view mime, std::string_view url)
{
    if (url.size() < 5)
        return {};
    if (url.starts_with("data:")) {
        if (image_format(mime))
            if (auto bytes = data_url_bytes(url))
                return of_bytes(mime, std::move(*bytes));
        // Reached when the type is no known picture or the decoding failed: the size is then
        // worked out from the text alone, without decoding it.
        auto comma = url.find(',', 5);
        if (comma != std::string_view::npos && comma >= 5 + 7 && url.substr(comma - 7, 7) == ";base64") {
            auto payload = trim(url.substr(comma + 1));
            auto length = static_cast<std::int64_t>(payload.size());
            std::int64_t padding = 0;
            for (auto c = payload.rbegin(); c != payload.rend() && *c == '='; ++c)
                ++padding;
            FileLook look;
            // Four characters carry three bytes, less one for each '=' at the end: "QUJDRA=="
            // gives 8 / 4 * 3 - 2 = 4. The sum is signed because a payload of a lone "=" gives -1,
            // which is raised to 0.
            look.size = static_cast<std::uint64_t>(std::max<std::int64_t>(length / 4 * 3 - padding, 0));
            return look;
        }
        return {};
    }
    if (!url.starts_with("file:"))
        return {};
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return {};
    auto const& u = *parsed;
    auto host_type = u.host_type();
    if (host_type == boost::urls::host_type::ipv4 || host_type == boost::urls::host_type::ipv6
        || host_type == boost::urls::host_type::ipvfuture)
        return {};
    if (auto host = u.encoded_host(); !host.empty() && host != "localhost")
        return {};
    // The path comes back with its percent escapes decoded, so "%20" is a space in the file's
    // name.
    std::string path = u.path();
    if (!path.starts_with('/'))
        return {};
    FileLook look;
    look.path = std::filesystem::path(path);
    std::error_code error;
    // The overload with an error code does not throw for a file that is missing: the look then has
    // a path but no size.
    auto size = std::filesystem::file_size(*look.path, error);
    if (!error)
        look.size = size;
    return look;
}

}
