#include <app/conversation/picture_files.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace pictures {

namespace {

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

    // Called once the header is read, before the loader allocates the picture: a size of 0 stops
    // it there, so a picture that declares itself huge costs nothing to measure.
    void on_size(GdkPixbufLoader* loader, int width, int height, gpointer data)
    {
        auto* out = static_cast<std::optional<Size>*>(data);
        if (width > 0 && height > 0)
            *out = Size { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }

}

// Bytes are fed a little at a time until the decoder knows the size; nothing is decoded.
std::optional<Size> size_of(std::span<std::uint8_t const> bytes)
{
    std::optional<Size> size;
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

std::optional<Size> size_of(model::ToolImage const& picture)
{
    // Pictures are numbered once for the whole run, so the number names one picture's bytes.
    static std::unordered_map<std::uint64_t, std::optional<Size>> known;
    if (picture.id == 0)
        return size_of(picture.bytes);
    auto [at, fresh] = known.try_emplace(picture.id);
    if (fresh)
        at->second = size_of(picture.bytes);
    return at->second;
}

std::expected<std::filesystem::path, std::string> pasted_folder()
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

std::expected<std::filesystem::path, std::string> save_pasted(model::PictureFormat format,
    std::span<std::uint8_t const> bytes, std::filesystem::path const& folder, std::uint64_t number)
{
    std::string extension;
    std::vector<std::uint8_t> converted;
    switch (format) {
    case model::PictureFormat::png:
        extension = "png";
        break;
    case model::PictureFormat::jpeg:
        extension = "jpg";
        break;
    case model::PictureFormat::webp:
        extension = "webp";
        break;
    case model::PictureFormat::gif:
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
