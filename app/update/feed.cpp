#include <app/update/feed.hpp>
#include <app/update/version.hpp>

#include <base/base64.hpp>
#include <base/json/record.hpp>
#include <base/text.hpp>

#include <boost/url/parse.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

// The build's feed address, download page and key; a release build sets them (CMake cache).
#ifndef QVX_UPDATE_FEED_URL
#define QVX_UPDATE_FEED_URL "https://downloads.example.com/velquin/desktop/latest.json"
#endif
#ifndef QVX_UPDATE_DOWNLOAD_PAGE
#define QVX_UPDATE_DOWNLOAD_PAGE "https://downloads.example.com/velquin/desktop/"
#endif
#ifndef QVX_UPDATE_PUBLIC_KEY
#define QVX_UPDATE_PUBLIC_KEY ""
#endif

namespace update::feed {

namespace {

    constexpr std::string_view public_keys[] = { QVX_UPDATE_PUBLIC_KEY };

    // A size read as an unsigned 64-bit number: a negative number or a fraction does not read.
    struct Size {
        std::uint64_t n = 0;
    };
    bool json_read(base::json::TextReader& r, Size& out)
    {
        int c = r.peek_ws();
        if (c == '-' || (c >= '0' && c <= '9')) {
            base::json::Number n;
            if (!r.read_number(n))
                return false;
            if (n.kind != base::json::Number::Kind::unsigned_)
                return r.fail_here(base::json::invalid_type(n.found(), "u64"));
            out.n = n.u;
            return true;
        }
        return r.invalid_type("u64");
    }
    bool json_read(base::json::ValueReader& r, base::json::Value const& v, Size& out)
    {
        if (v.is_uint64() || (v.is_int64() && v.get_int64() >= 0)) {
            out.n = v.is_uint64() ? v.get_uint64() : static_cast<std::uint64_t>(v.get_int64());
            return true;
        }
        return r.fail(base::json::invalid_type(base::json::describe(v), "u64"));
    }
    void json_write(Size const& in, base::json::Value& out)
    {
        out = in.n;
    }

    struct Signature {
        std::string keyid;
        std::string sig;
    };
    BASE_JSON_DECLARE(Signature);
    BASE_JSON_RECORD(Signature, "UpdateFeedSignature",
        base::json::key("keyid", &Signature::keyid, base::json::required),
        base::json::key("sig", &Signature::sig, base::json::required))

    struct Envelope {
        std::string signed_;
        std::vector<Signature> signatures;
    };
    BASE_JSON_DECLARE(Envelope);
    BASE_JSON_RECORD(Envelope, "UpdateFeedEnvelope",
        base::json::key("signed", &Envelope::signed_, base::json::required),
        base::json::key("signatures", &Envelope::signatures, base::json::required))

    struct SignedPackage {
        std::string os;
        std::string arch;
        std::string kind;
        std::string name;
        std::string url;
        Size size;
        std::string sha256;
    };
    BASE_JSON_DECLARE(SignedPackage);
    BASE_JSON_RECORD(SignedPackage, "UpdateFeedPackage",
        base::json::key("os", &SignedPackage::os, base::json::required),
        base::json::key("arch", &SignedPackage::arch, base::json::required),
        base::json::key("kind", &SignedPackage::kind, base::json::required),
        base::json::key("name", &SignedPackage::name, base::json::required),
        base::json::key("url", &SignedPackage::url, base::json::required),
        base::json::key("size", &SignedPackage::size, base::json::required),
        base::json::key("sha256", &SignedPackage::sha256, base::json::required))

    struct SignedRelease {
        std::string product;
        std::string version;
        std::optional<std::string> notes;
        std::optional<std::string> page;
        std::vector<SignedPackage> files;
    };
    BASE_JSON_DECLARE(SignedRelease);
    BASE_JSON_RECORD(SignedRelease, "UpdateFeedRelease",
        base::json::key("product", &SignedRelease::product, base::json::required),
        base::json::key("version", &SignedRelease::version, base::json::required),
        base::json::key("notes", &SignedRelease::notes, base::json::optional),
        base::json::key("page", &SignedRelease::page, base::json::optional),
        base::json::key("files", &SignedRelease::files, base::json::required))

    constexpr std::pair<std::string_view, PackageKind> kinds[] = {
        { "dmg", PackageKind::dmg },
        { "zip", PackageKind::zip },
        { "setup", PackageKind::setup },
        { "deb", PackageKind::deb },
        { "tar.gz", PackageKind::tar_gz },
    };
    static_assert(std::size(kinds) == static_cast<std::size_t>(PackageKind::tar_gz) + 1);

    // ASCII white space at both ends, as the feed's hexadecimal and Base64 texts are ASCII.
    std::string_view trimmed(std::string_view s)
    {
        return base::text::trim(s);
    }

    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<std::array<std::uint8_t, 32>> digest_of(std::string_view text)
    {
        text = trimmed(text);
        if (text.size() != 64)
            return std::nullopt;
        std::array<std::uint8_t, 32> out {};
        for (std::size_t i = 0; i < 32; ++i) {
            int hi = hex_digit(text[2 * i]);
            int lo = hex_digit(text[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        return out;
    }

    bool verifies(
        std::vector<std::uint8_t> const& key, std::vector<std::uint8_t> const& sig, std::string_view text)
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
            return false;
        return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                   reinterpret_cast<unsigned char const*>(text.data()), text.size())
            == 1;
    }

    std::unexpected<base::Error> damaged(std::string step, std::string cause)
    {
        return std::unexpected(base::Error(base::ErrorKind::damaged, std::move(step), std::move(cause)));
    }

    std::optional<std::string> present(std::optional<std::string> const& text)
    {
        if (!text)
            return std::nullopt;
        auto t = trimmed(*text);
        if (t.empty())
            return std::nullopt;
        return std::string(t);
    }

}

std::span<std::string_view const> const PUBLIC_KEYS { public_keys };

std::vector<std::string> builtin_keys()
{
    return { PUBLIC_KEYS.begin(), PUBLIC_KEYS.end() };
}

bool usable(std::vector<std::string> const& keys)
{
    return std::ranges::any_of(keys, [](std::string const& k) {
        auto raw = base::base64::decode(k);
        return raw && raw->size() == 32;
    });
}

bool allowed_url(std::string_view url)
{
    // The host is judged as an HTTP client reads the address, so that no user-info, port or
    // bracket can make it name another machine than the one checked.
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return false;
    auto const& u = *parsed;
    if (!u.has_authority() || u.has_userinfo())
        return false;
    // After an authority the path is empty or begins with "/"; the reader lets "host:8:8" through.
    if (auto path = u.encoded_path(); !path.empty() && !path.starts_with('/'))
        return false;
    if (u.scheme() == "https")
        return !u.encoded_host().empty();
    if (u.scheme() != "http")
        return false;
    switch (u.host_type()) {
    case boost::urls::host_type::name:
        return u.encoded_host() == "localhost";
    case boost::urls::host_type::ipv4:
        return u.encoded_host() == "127.0.0.1";
    case boost::urls::host_type::ipv6:
        return u.host_ipv6_address() == boost::urls::ipv6_address::loopback();
    default:
        return false;
    }
}

base::Expected<Release> parse(std::string_view body, std::vector<std::string> const& keys)
{
    auto envelope = base::json::read<Envelope>(body);
    if (!envelope)
        return damaged("The update feed is not a signed feed", envelope.error().message);

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> kept;
    for (auto const& k : keys)
        if (auto raw = base::base64::decode(k); raw && raw->size() == 32)
            kept.emplace_back(key_id(*raw), std::move(*raw));

    bool authentic = false;
    for (auto const& s : envelope->signatures) {
        auto sig = base::base64::decode(trimmed(s.sig));
        if (!sig)
            continue;
        for (auto const& [id, raw] : kept)
            if (id == s.keyid && verifies(raw, *sig, envelope->signed_)) {
                authentic = true;
                break;
            }
        if (authentic)
            break;
    }
    if (!authentic)
        return damaged({}, "The update feed's signature does not verify; it was not used");

    auto payload = base::json::read<SignedRelease>(envelope->signed_);
    if (!payload)
        return damaged("The update feed's release is not valid", payload.error().message);
    if (payload->product != "velquin-desktop")
        return damaged({}, "The update feed is for " + payload->product + ", not this app");
    auto version = std::string(trimmed(payload->version));
    if (!update::parse_version(version))
        return damaged("The update feed's version is not valid", version);

    Release out;
    out.version = std::move(version);
    for (auto const& p : payload->files) {
        std::optional<PackageKind> kind;
        for (auto const& [text, k] : kinds)
            if (text == p.kind)
                kind = k;
        if (!kind)
            return damaged("The update feed has a package of unknown kind", p.kind);
        auto digest = digest_of(p.sha256);
        if (!digest)
            return damaged(p.name, "its SHA-256 is not valid");
        if (!allowed_url(p.url))
            return damaged(p.name, "its URL is not HTTPS: " + p.url);
        if (p.size.n < 1 || p.size.n > 4'294'967'296ULL)
            return damaged(p.name, "its size is not valid: " + std::to_string(p.size.n));
        out.files.push_back({ p.os, p.arch, p.name, p.url, p.size.n, *digest, *kind });
    }
    out.notes = present(payload->notes);
    out.page = present(payload->page);
    if (out.page && !out.page->starts_with("https://"))
        out.page.reset();
    return out;
}

}

namespace update {

std::string key_id(std::span<std::uint8_t const> raw_key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(raw_key.data(), raw_key.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

std::string feed_url(std::optional<std::string_view> override_url)
{
    if (override_url) {
        auto t = base::text::trim(*override_url);
        if (!t.empty())
            return std::string(t);
    }
    if (char const* env = std::getenv("QVX_DESKTOP_UPDATE_FEED"); env && base::text::is_valid_utf8(env)) {
        auto t = base::text::trim(env);
        if (!t.empty())
            return std::string(t);
    }
    return QVX_UPDATE_FEED_URL;
}

std::string_view download_page()
{
    return QVX_UPDATE_DOWNLOAD_PAGE;
}

}
