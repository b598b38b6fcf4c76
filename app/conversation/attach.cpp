// Attaching a file to the next prompt: the job that reads and classifies it on a worker thread
// (a picture travels inline as a data URL made from its file when sent, a PDF or a text file as
// the file URL of its absolute path), and `Composer::attach_file`, which starts it.

#include <app/conversation/attach.hpp>
#include <app/conversation/composer.hpp>
#include <app/conversation/picture_files.hpp>

#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>

#include <base/base64.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <ui/media.hpp>
#include <ui/renderer.hpp>

#include <boost/url/url.hpp>

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace attachments {

namespace {

    constexpr std::uint64_t picture_limit = 5'242'880;
    constexpr std::uint64_t pdf_limit = 10'485'760;
    constexpr std::size_t text_window = 8'192;

    struct PictureType {
        std::string_view extension;
        std::string_view mime;
    };
    constexpr std::array<PictureType, 7> picture_types { {
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "bmp", "image/bmp" },
        { "svg", "image/svg+xml" },
        { "webp", "image/webp" },
    } };

    // Valid UTF-8 without NUL, where a character cut off by the end of the window still counts.
    bool looks_like_text(std::string_view head, bool cut)
    {
        if (head.find('\0') != std::string_view::npos)
            return false;
        if (base::text::is_valid_utf8(head))
            return true;
        if (!cut)
            return false;
        // Drop an incomplete last sequence (at most three bytes) and look again.
        for (std::size_t drop = 1; drop <= 3 && drop <= head.size(); ++drop) {
            auto lead = static_cast<unsigned char>(head[head.size() - drop]);
            if ((lead & 0xC0) == 0x80)
                continue;
            std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            return need > drop && base::text::is_valid_utf8(head.substr(0, head.size() - drop));
        }
        return false;
    }

    // "." components dropped; ".." kept, since links are not resolved.
    std::filesystem::path without_dots(std::filesystem::path const& p)
    {
        std::filesystem::path out;
        for (auto const& part : p)
            if (part != ".")
                out /= part;
        return out;
    }

}

std::string name_of(std::string_view path)
{
    std::filesystem::path p { std::string(path) };
    auto name = p.filename();
    if (name.empty() || name == "." || name == "..")
        return std::string(path);
    return base::text::lossy_utf8(name.native());
}

std::optional<std::string> extension_of(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::nullopt;
    return std::string(name.substr(dot + 1));
}

std::optional<std::string> file_url(std::filesystem::path const& absolute)
{
    if (!absolute.is_absolute())
        return std::nullopt;
    auto text = absolute.native();
    if (!base::text::is_valid_utf8(text))
        return std::nullopt;
    boost::urls::url u;
    u.set_scheme("file");
    u.set_encoded_host("");
    u.set_path(text);
    return std::string(u.buffer());
}

namespace {

    base::Error read_failure(std::string const& name)
    {
        return base::Error::from_errno("cannot read " + name, errno);
    }

    // A file the composer will not attach, told in a sentence.
    base::Error refusal(std::string text)
    {
        return base::Error(base::ErrorKind::other, "", std::move(text));
    }

    // Why the picture layer cannot decode the picture, which its chip would show grey; none when
    // it can. Decoded as small as a chip, so the check costs little memory. SVG is drawn by another
    // layer, at its box's size.
    std::optional<std::string> undecodable(std::vector<std::uint8_t> const& bytes, std::string_view mime)
    {
        if (mime == "image/svg+xml")
            return std::nullopt;
        auto decoded = ui::decode_image(bytes, SIZE_MAX, ui::DrawnBox { 64, 64, true });
        if (decoded)
            return std::nullopt;
        return decoded.error().cause();
    }

    // The bytes of a picture file within its limit.
    Outcome<std::vector<std::uint8_t>> picture_bytes(std::string const& path, std::string const& name)
    {
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        if (!in)
            return std::unexpected(read_failure(name));
        std::vector<std::uint8_t> bytes;
        // One byte past the limit is enough to know the file grew beyond it.
        bytes.resize(picture_limit + 1);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (in.bad())
            return std::unexpected(read_failure(name));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > picture_limit)
            return std::unexpected(refusal(name + " is larger than 5 MB"));
        return bytes;
    }

    // A picture within its limit that the picture layer decodes. Its file stays the picture: the
    // chip and the lightbox decode it at their sizes, and the data URL is made when it is sent. An
    // SVG, drawn at its box's size, keeps its bytes.
    Outcome<model::Attachment> read_picture(
        std::string const& path, std::string const& name, std::uint64_t size, PictureType const& type)
    {
        if (size > picture_limit)
            return std::unexpected(refusal(name + " is larger than 5 MB"));
        auto bytes = TRY(picture_bytes(path, name));
        if (auto why = undecodable(bytes, type.mime))
            return std::unexpected(base::Error(base::ErrorKind::damaged, name + " cannot be shown", *why));
        model::Attachment a;
        a.path = path;
        a.file = { std::string(type.mime), name, {} };
        if (type.mime == "image/svg+xml") {
            bytes.shrink_to_fit();
            a.look = model::FileLook::of_bytes(type.mime, std::move(bytes));
            return a;
        }
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        a.look.size = bytes.size();
        a.look.dimensions = pictures::size_of(bytes);
        a.look.picture = model::ToolImage::from_file(
            type.mime, ec ? std::filesystem::path(path) : absolute, ui::ImageBytes::identity(bytes));
        return a;
    }

    // The type of a file attached by its path: a PDF within its limit, else text by its first
    // bytes.
    Outcome<std::string> linked_mime(
        std::filesystem::path const& p, std::string const& name, std::string const& ext, std::uint64_t size)
    {
        if (ext == "pdf") {
            if (size > pdf_limit)
                return std::unexpected(refusal(name + " is larger than 10 MB"));
            return std::string("application/pdf");
        }
        std::ifstream in(p, std::ios::binary);
        if (!in)
            return std::unexpected(read_failure(name));
        std::string head(text_window, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        if (in.bad())
            return std::unexpected(read_failure(name));
        head.resize(static_cast<std::size_t>(in.gcount()));
        if (!looks_like_text(head, head.size() == text_window))
            return std::unexpected(
                refusal(name + ": can't be attached: attach a picture, a PDF or a text file"));
        return std::string("text/plain");
    }

}

Outcome<qvx_api::FileAttachment> sent(model::Attachment const& a)
{
    if (!a.file.url.empty())
        return a.file;
    auto bytes = TRY(picture_bytes(a.path, a.file.filename));
    auto file = a.file;
    file.url = "data:" + file.mime + ";base64," + base::base64::encode(bytes);
    return file;
}

Outcome<model::Attachment> read(std::string const& path)
{
    auto name = name_of(path);
    std::filesystem::path p { path };
    std::error_code ec;
    auto status = std::filesystem::status(p, ec);
    if (ec)
        return std::unexpected(base::Error::from_code("cannot read " + name, ec));
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(refusal(name + " is not a file"));
    auto size = std::filesystem::file_size(p, ec);
    if (ec)
        return std::unexpected(base::Error::from_code("cannot read " + name, ec));
    auto ext = base::text::ascii_lower(extension_of(name).value_or(""));
    for (auto const& type : picture_types)
        if (ext == type.extension)
            return read_picture(path, name, size, type);

    auto mime = TRY(linked_mime(p, name, ext, size));
    auto absolute = std::filesystem::absolute(p, ec);
    if (ec)
        return std::unexpected(base::Error::from_code("cannot read " + name, ec));
    absolute = without_dots(absolute);
    auto url = file_url(absolute);
    if (!url)
        return std::unexpected(refusal("cannot attach " + name + ": its path has no file URL"));
    model::Attachment a;
    a.path = path;
    a.file = { mime, name, std::move(*url) };
    a.look.size = size;
    a.look.path = absolute;
    return a;
}

}

void conversation::Composer::attach_file(Services& s, std::string path, Reply reply, Refused refused)
{
    auto session = s.active_session().active_session_id();
    if (!s.tx()) {
        answer(reply, err("the window is not ready"));
        return;
    }
    bool started = spawn_detached([path = std::move(path), reply, session, refused, t = *s.tx()]() mutable {
        auto read = attachments::read(path);
        if (!read && refused == Refused::removed) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
        t.send(Msg::Attached { std::move(read), std::move(reply), std::move(session) });
    });
    if (!started)
        answer(reply, err(no_thread_text));
}
