// Pictures: media types, data URLs, the looks of files, and pasted pictures.

#include <app/model/pictures.hpp>
#include <app/model/text.hpp>

#include <boost/url/parse.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

    std::atomic<std::uint64_t> next_picture_id { 1 };

    int base64_digit(unsigned char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

    // RFC 4648 with required padding and no stray bits.
    std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view in)
    {
        if (in.size() % 4 != 0)
            return std::nullopt;
        std::vector<std::uint8_t> out;
        out.reserve(in.size() / 4 * 3);
        for (std::size_t i = 0; i < in.size(); i += 4) {
            bool last = i + 4 == in.size();
            std::size_t pad = 0;
            if (last)
                pad = in[i + 3] == '=' ? (in[i + 2] == '=' ? 2 : 1) : 0;
            std::uint32_t group = 0;
            for (std::size_t j = 0; j < 4; ++j) {
                if (j >= 4 - pad) {
                    group <<= 6;
                    continue;
                }
                int d = base64_digit(static_cast<unsigned char>(in[i + j]));
                if (d < 0)
                    return std::nullopt;
                group = (group << 6) | static_cast<std::uint32_t>(d);
            }
            if ((pad == 1 && (group & 0xFF)) || (pad == 2 && (group & 0xFFFF)))
                return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            if (pad < 2)
                out.push_back(static_cast<std::uint8_t>(group >> 8));
            if (pad < 1)
                out.push_back(static_cast<std::uint8_t>(group));
        }
        return out;
    }

    struct Unref {
        void operator()(void* p) const { g_object_unref(p); }
    };
    using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

    struct ErrorText {
        GError* error = nullptr;
        ~ErrorText()
        {
            if (error)
                g_error_free(error);
        }
        std::string text() const { return error && error->message ? error->message : "unknown error"; }
    };

    void on_size(GdkPixbufLoader*, int width, int height, gpointer data)
    {
        auto* out = static_cast<std::optional<std::pair<std::uint32_t, std::uint32_t>>*>(data);
        if (width > 0 && height > 0)
            *out = std::pair { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
    }

    // The picture's size from its header: bytes are fed a little at a time until the
    // decoder knows the size, so the picture itself is not decoded.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions_of(std::span<std::uint8_t const> bytes)
    {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        Loader loader(gdk_pixbuf_loader_new());
        g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size), &size);
        constexpr std::size_t chunk = 4096;
        for (std::size_t at = 0; at < bytes.size() && !size; at += chunk) {
            ErrorText e;
            if (!gdk_pixbuf_loader_write(
                    loader.get(), bytes.data() + at, std::min(chunk, bytes.size() - at), &e.error))
                break;
        }
        ErrorText ignored;
        gdk_pixbuf_loader_close(loader.get(), &ignored.error);
        return size;
    }

}

std::optional<PictureFormat> image_format(std::string_view mime)
{
    std::string m(mime);
    for (auto& c : m)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
    if (comma == std::string_view::npos || comma < 5 + 7 || url.substr(comma - 7, 7) != ";base64")
        return std::nullopt;
    return decode_base64(trim(url.substr(comma + 1)));
}

std::shared_ptr<ToolImage const> ToolImage::from_bytes(std::string_view mime, std::vector<std::uint8_t> bytes)
{
    auto image = std::make_shared<ToolImage>();
    image->mime = mime;
    image->bytes = std::move(bytes);
    image->id = next_picture_id.fetch_add(1);
    return image;
}

FileLook FileLook::of_bytes(std::string_view mime, std::vector<std::uint8_t> bytes)
{
    FileLook look;
    look.dimensions = dimensions_of(bytes);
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
        auto comma = url.find(',', 5);
        if (comma != std::string_view::npos && comma >= 5 + 7 && url.substr(comma - 7, 7) == ";base64") {
            auto payload = trim(url.substr(comma + 1));
            auto length = static_cast<std::int64_t>(payload.size());
            std::int64_t padding = 0;
            for (auto c = payload.rbegin(); c != payload.rend() && *c == '='; ++c)
                ++padding;
            FileLook look;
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
    std::string path = u.path();
    if (!path.starts_with('/'))
        return {};
    FileLook look;
    look.path = std::filesystem::path(path);
    std::error_code error;
    auto size = std::filesystem::file_size(*look.path, error);
    if (!error)
        look.size = size;
    return look;
}

std::expected<std::filesystem::path, std::string> pasted_picture_folder()
{
    static std::mutex lock;
    static std::optional<std::filesystem::path> folder;
    std::lock_guard guard(lock);
    if (folder)
        return *folder;
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return std::unexpected("cannot save the pasted picture: " + error.message());
    auto pattern = (base / "velquin-pasted-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(std::string("cannot save the pasted picture: ") + std::strerror(errno));
    folder = pattern;
    return *folder;
}

std::expected<std::filesystem::path, std::string> save_pasted_picture(PictureFormat format,
    std::span<std::uint8_t const> bytes, std::filesystem::path const& folder, std::uint64_t number)
{
    std::string extension;
    std::vector<std::uint8_t> converted;
    switch (format) {
    case PictureFormat::png:
        extension = "png";
        break;
    case PictureFormat::jpeg:
        extension = "jpg";
        break;
    case PictureFormat::webp:
        extension = "webp";
        break;
    case PictureFormat::gif:
        extension = "gif";
        break;
    default: {
        Loader loader(gdk_pixbuf_loader_new());
        ErrorText read;
        if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &read.error)
            || !gdk_pixbuf_loader_close(loader.get(), &read.error)) {
            return std::unexpected("cannot read the pasted picture: " + read.text());
        }
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (!pixbuf)
            return std::unexpected(std::string("cannot read the pasted picture: no picture in the data"));
        gchar* buffer = nullptr;
        gsize size = 0;
        ErrorText write;
        if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &write.error, nullptr))
            return std::unexpected("cannot convert the pasted picture: " + write.text());
        converted.assign(
            reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
        g_free(buffer);
        bytes = converted;
        extension = "png";
    }
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("cannot save the pasted picture: " + error.message());
    auto path = folder / ("Pasted image " + std::to_string(number) + "." + extension);
    // Created exclusively and private: the folder is shared with nobody, and an
    // existing file is never written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(std::string("cannot save the pasted picture: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            return std::unexpected(std::string("cannot save the pasted picture: ") + std::strerror(saved));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return std::unexpected(std::string("cannot save the pasted picture: ") + std::strerror(errno));
    return path;
}

}
