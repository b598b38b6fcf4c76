#pragma once

// The signed update feed: where it is fetched from, the address rule every feed and package
// address passes, and the reading of a feed into the one record the rest of the update works
// with. Nothing of a feed is used unless one of its Ed25519 signatures verifies against a key
// built into the application.

#include <base/error.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update::feed {

enum class PackageKind : std::uint8_t { dmg, zip, setup, deb, tar_gz };

// A package of a verified release.
struct Package {
    std::string os;
    std::string arch;
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256 {};
    PackageKind kind = PackageKind::deb;
    bool operator==(Package const&) const = default;
};

// The only result of a feed whose signature verified and whose payload passed every check.
struct Release {
    std::string version;
    std::vector<Package> files;
    std::optional<std::string> notes;
    std::optional<std::string> page; // https only
    bool operator==(Release const&) const = default;
};

// The keys a feed must be signed with: the standard Base64 of each key's 32 raw bytes. Set by
// whoever signs the feed, at build time; an entry that does not decode to 32 bytes is ignored.
extern std::span<std::string_view const> const PUBLIC_KEYS;

// https with a host, or http to this computer only (localhost, 127.0.0.1, [::1]), as the address
// reads by its standard; one with user information is refused.
bool allowed_url(std::string_view);

// Reads and verifies a feed document against the keys (Base64 texts); every failure is `damaged`,
// its text a sentence for the user.
base::Expected<Release> parse(std::string_view body, std::vector<std::string> const& keys);
// PUBLIC_KEYS as texts.
std::vector<std::string> builtin_keys();
// Whether any of the keys decodes to a key a feed can be checked with: a build without one has no
// update feed, and asks for none.
bool usable(std::vector<std::string> const& keys);

}

namespace update {

// The first 8 bytes of the SHA-256 of a key's raw bytes, in lower-case hexadecimal.
std::string key_id(std::span<std::uint8_t const> raw_key);

// The feed's address: the override, else QVX_DESKTOP_UPDATE_FEED, else the built-in one (each
// trimmed; a blank one is skipped).
std::string feed_url(std::optional<std::string_view> override_url);
// The download page of a release that names none.
std::string_view download_page();

// Fetches and verifies the feed with the built-in keys, or the keys given (tests sign with
// their own): an address refused, a status outside 2xx `refused`, a failed transfer of the kind
// the HTTP client tells, a feed that does not read `damaged`. Blocking: a worker thread's.
base::Expected<feed::Release> fetch(
    std::string const& url, std::vector<std::string> const& keys = feed::builtin_keys());

}
