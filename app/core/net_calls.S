// libcurl's and libcrypto's functions the update, the reader's fetch and the DevTools endpoint call
// (base/lazy_calls.inc): the first call of either library's opens it (base/late_library.hpp), so
// start-up loads neither they nor the libraries under them. A call added there needs its name here:
// the link says "undefined reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_curl
    LAZY_CALL qvx_curl, curl_easy_cleanup
    LAZY_CALL qvx_curl, curl_easy_getinfo
    LAZY_CALL qvx_curl, curl_easy_init
    LAZY_CALL qvx_curl, curl_easy_perform
    LAZY_CALL qvx_curl, curl_easy_setopt
    LAZY_CALL qvx_curl, curl_easy_strerror
    LAZY_CALL qvx_curl, curl_global_init
    LAZY_CALL qvx_curl, curl_slist_append
    LAZY_CALL qvx_curl, curl_slist_free_all
    LAZY_END qvx_curl, "libcurl.so.4"

    LAZY_BEGIN qvx_crypto
    LAZY_CALL qvx_crypto, EVP_Digest
    LAZY_CALL qvx_crypto, EVP_DigestFinal_ex
    LAZY_CALL qvx_crypto, EVP_DigestInit_ex
    LAZY_CALL qvx_crypto, EVP_DigestUpdate
    LAZY_CALL qvx_crypto, EVP_DigestVerify
    LAZY_CALL qvx_crypto, EVP_DigestVerifyInit
    LAZY_CALL qvx_crypto, EVP_MD_CTX_free
    LAZY_CALL qvx_crypto, EVP_MD_CTX_new
    LAZY_CALL qvx_crypto, EVP_PKEY_free
    LAZY_CALL qvx_crypto, EVP_PKEY_new_raw_public_key
    LAZY_CALL qvx_crypto, EVP_sha256
    LAZY_CALL qvx_crypto, SHA1
    LAZY_END qvx_crypto, "libcrypto.so.3"
