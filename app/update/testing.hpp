#pragma once

// What the update's tests share: an Ed25519 key made in the test, which signs feeds of their
// own; feed documents built from a payload; digests. Header only, for tests.

#include <app/update/feed.hpp>

#include <base/base64.hpp>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <openssl/evp.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace update_testing {

// While it lives, the calling thread checks file permissions as a plain user would, even when
// the tests run as root: it sets aside the capabilities that pass every check (a thread's own).
class PermissionsChecked {
public:
    PermissionsChecked()
    {
        (void)::syscall(SYS_capget, &m_head, m_was);
        __user_cap_data_struct now[2] = { m_was[0], m_was[1] };
        now[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        (void)::syscall(SYS_capset, &m_head, now);
    }
    ~PermissionsChecked() { (void)::syscall(SYS_capset, &m_head, m_was); }
    PermissionsChecked(PermissionsChecked const&) = delete;
    PermissionsChecked& operator=(PermissionsChecked const&) = delete;

private:
    __user_cap_header_struct m_head { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_was[2] {};
};

inline std::string base64(std::string_view bytes)
{
    return base::base64::encode(bytes);
}

inline std::string sha256_hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// A JSON string literal of the text.
inline std::string json_string(std::string_view text)
{
    return boost::json::serialize(boost::json::value(text));
}

class TestKey {
public:
    TestKey()
        : m_key(nullptr, &EVP_PKEY_free)
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1)
            EVP_PKEY_keygen(ctx.get(), &made);
        m_key.reset(made);
        EXPECT_NE(made, nullptr) << "cannot make an Ed25519 key";
    }

    std::string raw_public() const
    {
        std::string raw(32, '\0');
        std::size_t n = raw.size();
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &n);
        return raw;
    }
    std::string public_base64() const { return base64(raw_public()); }
    std::string id() const
    {
        auto raw = raw_public();
        return update::key_id(std::span(reinterpret_cast<std::uint8_t const*>(raw.data()), raw.size()));
    }
    std::vector<std::string> keys() const { return { public_base64() }; }

    std::string sign(std::string_view text) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::string sig(64, '\0');
        std::size_t n = sig.size();
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
            reinterpret_cast<unsigned char const*>(text.data()), text.size());
        return base64(sig);
    }

    // The feed document of a payload signed by this key.
    std::string feed(std::string_view payload) const
    {
        return R"({"signed":)" + json_string(payload) + R"(,"signatures":[{"keyid":")" + id() + R"(","sig":")"
            + sign(payload) + R"("}]})";
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// One package's entry of a payload.
inline std::string package(std::string_view name, std::string_view url, std::string_view bytes,
    std::string_view kind = "tar.gz", std::string_view os = "linux", std::string_view arch = "x64")
{
    return R"({"os":")" + std::string(os) + R"(","arch":")" + std::string(arch) + R"(","kind":")"
        + std::string(kind) + R"(","name":")" + std::string(name) + R"(","url":")" + std::string(url)
        + R"(","size":)" + std::to_string(bytes.size()) + R"(,"sha256":")" + sha256_hex(bytes) + R"("})";
}

// A payload for this product with the version and the package entries given.
inline std::string payload(std::string_view version, std::string_view files = "",
    std::string_view extra = R"("notes":"Faster start.")")
{
    std::string out = R"({"product":"velquin-desktop","version":")" + std::string(version) + R"(",)";
    if (!extra.empty())
        out += std::string(extra) + ",";
    return out + R"("files":[)" + std::string(files) + "]}";
}

}
