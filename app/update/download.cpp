// The package's download: reused when a verified copy is there, else streamed to a ".part" file
// through a limit of the signed size plus one byte, hashed as it arrives, and renamed into place
// only once its size and digest match the feed.

#include <app/core/http.hpp>
#include <app/update/install.hpp>
#include <app/update/version.hpp>

#include <base/file.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace update::install {

namespace {

    using Digest = std::array<std::uint8_t, 32>;

    class Hasher {
    public:
        Hasher()
            : m_ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
        {
            EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr);
        }
        void feed(void const* data, std::size_t n) { EVP_DigestUpdate(m_ctx.get(), data, n); }
        Digest done()
        {
            Digest out {};
            unsigned int length = 0;
            EVP_DigestFinal_ex(m_ctx.get(), out.data(), &length);
            return out;
        }

    private:
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx;
    };

    // The digest of a file of exactly `size` bytes; nothing when it is not one or cannot be read.
    std::optional<Digest> file_digest(fs::path const& path, std::uint64_t size)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
            ::close(fd);
            return std::nullopt;
        }
        Hasher h;
        auto read = base::read_blocks(fd, [&](std::string_view block) {
            h.feed(block.data(), block.size());
            return true;
        });
        ::close(fd);
        if (!read)
            return std::nullopt;
        return h.done();
    }

    // A Content-Length of decimal digits with one optional "+"; nothing when it does not read.
    std::optional<std::uint64_t> length_of(std::string_view text)
    {
        text = base::text::trim(text);
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty())
            return std::nullopt;
        for (char c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return n;
    }

    std::uint8_t percent_of(std::uint64_t received, std::uint64_t size)
    {
        std::uint64_t product = received > std::numeric_limits<std::uint64_t>::max() / 100
            ? std::numeric_limits<std::uint64_t>::max()
            : received * 100;
        return static_cast<std::uint8_t>(
            std::min<std::uint64_t>(product / std::max<std::uint64_t>(size, 1), 100));
    }

    bool write_all(int fd, char const* data, std::size_t n, int& error)
    {
        while (n > 0) {
            auto w = ::write(fd, data, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = w == 0 ? EIO : errno;
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

}

namespace {

    // A download under way: the partial file the body goes into, what came and its digest, the
    // percentage last reported, and why it failed.
    struct Receiving {
        Receiving(Download const& download, fs::path part)
            : job(download)
            , partial(std::move(part))
        {
        }

        Download const& job;
        fs::path partial;
        std::optional<base::Error> failure;
        int fd = -1;
        std::uint64_t received = 0;
        Hasher hasher;
        std::uint8_t last = 0;

        void report(std::uint64_t count)
        {
            auto p = percent_of(count, job.package.size);
            if (p != last) {
                last = p;
                if (job.progress)
                    job.progress(p);
            }
        }
        bool open_partial()
        {
            if (fd >= 0)
                return true;
            fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                failure = os_failure("Cannot write " + partial.string(), errno);
                return false;
            }
            return true;
        }
        bool head(http::Head const& head)
        {
            auto const& package = job.package;
            if (head.status >= 400) {
                failure = base::Error(base::ErrorKind::refused, {},
                    "The download answered HTTP " + std::to_string(head.status));
                return false;
            }
            if (head.content_length)
                if (auto length = length_of(*head.content_length); length && *length != package.size) {
                    failure = base::Error(base::ErrorKind::damaged, {},
                        "The download is " + std::to_string(*length) + " bytes, not the "
                            + std::to_string(package.size) + " the update feed says");
                    return false;
                }
            return open_partial();
        }
        bool piece(std::string_view piece)
        {
            auto const& package = job.package;
            // Through the limit of size + 1: one byte too many is enough to know.
            auto left = package.size + 1 - received;
            if (piece.size() > left)
                piece = piece.substr(0, static_cast<std::size_t>(left));
            received += piece.size();
            if (received > package.size) {
                failure = base::Error(
                    base::ErrorKind::damaged, {}, "The download is larger than the update feed says");
                return false;
            }
            hasher.feed(piece.data(), piece.size());
            int error = 0;
            if (!write_all(fd, piece.data(), piece.size(), error)) {
                failure = os_failure("Cannot write " + partial.string(), error);
                return false;
            }
            report(received);
            return true;
        }
        std::unexpected<base::Error> fail(base::Error error)
        {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(partial.c_str());
            }
            return std::unexpected(std::move(error));
        }
        // After the body: the whole package, of the digest the feed gives, kept as `target`.
        base::Expected<fs::path> keep(http::Outcome const& got, fs::path const& target)
        {
            auto const& package = job.package;
            if (failure)
                return fail(*failure);
            // A peer that closes early ends the body; the count below tells how much came.
            if (!got.completed && !(got.cut_short && fd >= 0))
                return fail(base::Error(
                    got.kind, fd >= 0 ? "The download stopped" : "Cannot download the update", got.error));
            // Fewer bytes than signed: the peer closed early, or the connection broke.
            if (received != package.size)
                return fail(base::Error(base::ErrorKind::lost, {},
                    "The download stopped after " + std::to_string(received) + " of "
                        + std::to_string(package.size) + " bytes"));
            if (hasher.done() != package.sha256)
                return fail(base::Error(base::ErrorKind::damaged, {},
                    "The download's SHA-256 doesn't match the update feed, so it was not installed"));
            ::close(fd);
            fd = -1;
            if (::rename(partial.c_str(), target.c_str()) != 0) {
                int code = errno;
                ::unlink(partial.c_str());
                return std::unexpected(os_failure("Cannot keep the download", code));
            }
            return target;
        }
    };

}

base::Expected<fs::path> download(Download const& job)
{
    auto const& package = job.package;
    auto target = job.folder / file_name(package.name);
    Receiving in(job, fs::path(target.string() + ".part"));
    if (auto digest = file_digest(target, package.size); digest && *digest == package.sha256) {
        in.report(package.size);
        return target;
    }
    if (!feed::allowed_url(package.url))
        return std::unexpected(
            base::Error(base::ErrorKind::damaged, "The update's URL is not HTTPS", package.url));
    std::error_code ec;
    fs::create_directories(job.folder, ec);
    if (ec)
        return std::unexpected(base::Error::from_code("Cannot make " + job.folder.string(), ec));

    // The buffer the download reads through: the body arrives in curl's pieces, cut to the limit.
    http::Sink sink {
        [&](http::Head const& head) { return in.head(head); },
        [&](std::string_view piece) { return in.piece(piece); },
    };
    http::Request request { package.url, { "User-Agent: velquin-desktop/" + std::string(running_version) },
        15'000, 0, 60, std::nullopt };
    auto got = http::get(request, sink);
    return in.keep(got, target);
}

}
