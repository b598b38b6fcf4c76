// The tables (net_calls.S) name their libraries: the first call of either's, or net_libraries_missing,
// opens it, global as if linked (the libraries below them find each other's functions), and fills
// every slot.

#include <app/core/net_calls.hpp>

#if QVX_NET_CALLS
#include <base/late_library.hpp>

extern "C" {
[[gnu::visibility("hidden")]] extern base::LateLibrary qvx_curl_library;
[[gnu::visibility("hidden")]] extern base::LateLibrary qvx_crypto_library;
}
#endif

namespace http {

std::optional<std::string> net_libraries_missing()
{
#if QVX_NET_CALLS
    auto curl = base::late_open(qvx_curl_library);
    auto crypto = base::late_open(qvx_crypto_library);
    return curl ? curl : crypto;
#else
    return std::nullopt;
#endif
}

}
