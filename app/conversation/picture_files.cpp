#include <app/conversation/picture_files.hpp>

#include <app/core/pixbuf.hpp>

#include <base/text_calls.hpp>

#include <algorithm>
#include <unordered_map>

namespace pictures {

namespace {

    using pixbuf::ErrorText;
    using pixbuf::Loader;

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
    if (base::open_pixbuf_library())
        return size;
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

}
