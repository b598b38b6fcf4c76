/*
 * Turns the bytes of a pasted picture into a new file in the run's private folder. The caller gets
 * the folder from pasted_folder and hands it to save_pasted_picture with a number for the name.
 * The formats named in the switch go to disk as they came, while the rest first pass through
 * gdk-pixbuf in as_png. Failures come back as errors that open with a sentence about the pasted
 * picture, followed by the cause.
 */
#include <app/media/pasted.hpp>

#include <app/core/pixbuf.hpp>
#include <app/media/private_files.hpp>

#include <base/result.hpp>
#include <base/text_calls.hpp>

#include <vector>

namespace media {

namespace {

    using pixbuf::ErrorText;
    using pixbuf::Loader;

    // The picture decoded and encoded again as PNG.
    base::Expected<std::vector<std::uint8_t>> as_png(std::span<std::uint8_t const> bytes)
    {
        if (auto missing = base::open_pixbuf_library())
            return std::unexpected(base::Error(base::ErrorKind::not_found, "cannot read the pasted picture",
                "the picture library is missing (" + *missing + ")"));
        Loader loader(gdk_pixbuf_loader_new());
        ErrorText read;
        // Closing tells the loader that no more data comes, so data that ends too early can still
        // fail here after the write succeeded.
        if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &read.error)
            || !gdk_pixbuf_loader_close(loader.get(), &read.error))
            return std::unexpected(
                base::Error(base::ErrorKind::damaged, "cannot read the pasted picture", read.text()));
        // The loader owns the pixbuf: it is not released here, and the loader must live until the
        // save below is done.
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (!pixbuf)
            return std::unexpected(base::Error(
                base::ErrorKind::damaged, "cannot read the pasted picture", "no picture in the data"));
        gchar* buffer = nullptr;
        gsize size = 0;
        ErrorText write;
        if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &write.error, nullptr))
            return std::unexpected(
                base::Error(base::ErrorKind::other, "cannot convert the pasted picture", write.text()));
        // The buffer is GLib's allocation, so its bytes are copied out before g_free.
        std::vector<std::uint8_t> png(
            reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
        g_free(buffer);
        return png;
    }

}

base::Expected<std::filesystem::path> pasted_folder()
{
    auto folder = private_folder("velquin-pasted");
    if (!folder)
        return std::unexpected(base::Error("cannot save the pasted picture", std::move(folder).error()));
    return *folder;
}

base::Expected<std::filesystem::path> save_pasted_picture(model::PictureFormat format,
    std::span<std::uint8_t const> bytes, std::filesystem::path const& folder, std::uint64_t number)
{
    std::string extension;
    // Declared outside the switch because bytes may come to point into it, and the write below
    // still reads through bytes.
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
        converted = TRY(as_png(bytes));
        bytes = converted;
        extension = "png";
    }
    }
    // Number 4 with a JPEG gives "Pasted image 4.jpg".
    auto path = folder / ("Pasted image " + std::to_string(number) + "." + extension);
    // The folder is this run's own and the counter never repeats a name, so the file is always
    // new: an existing one (or a link planted there) is refused, never written through.
    auto written
        = write_private(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    if (!written)
        return std::unexpected(base::Error("cannot save the pasted picture", std::move(written).error()));
    return path;
}

}
