#pragma once

// Turning an SDK operation's result into the application's own record, through JSON.
//
// The typed reply is written back with the SDK's writer, made whole (json::whole) and
// read with the application's reader. A 2xx reply the SDK could not decode is read
// from its raw text instead, without the whole-number rule: the application's records
// accept replies the SDK's stricter ones refuse. Any other failure is mapped by error().

#include <api/error.hpp>
#include <api/json.hpp>

#include <base/json/codec.hpp>

#include <expected>
#include <string>
#include <type_traits>

namespace qvx_api {

// The raw-text path on its own: the record read from a 2xx reply's body that the SDK
// could not decode, or the error naming both readers' complaints.
template<class App> Result<App> read_undecoded(velquin::error::Error::Decode const& decode)
{
    auto read = base::json::read<App>(decode.body);
    if (!read) {
        std::string text
            = "cannot read the server's reply (" + decode.source.text() + "; " + read.error().text() + ")";
        return std::unexpected(Error(ErrorKind::damaged, {}, std::move(text)));
    }
    return std::move(*read);
}

template<class App, class Reply> Result<App> read(std::expected<Reply, velquin::error::Error> result)
{
    if (result) {
        // The SDK's own record needs no second reading.
        if constexpr (std::is_same_v<App, Reply>)
            return std::move(*result);
        base::json::Value value = base::json::to_value(*result);
        json::whole(value);
        auto read = base::json::read<App>(value);
        if (!read)
            return std::unexpected(error(std::move(read).error()));
        return std::move(*read);
    }
    if (auto const* decode = result.error().template get_if<velquin::error::Error::Decode>())
        return read_undecoded<App>(*decode);
    return std::unexpected(error(std::move(result).error()));
}

// For operations that give nothing: any reply counts, an undecodable 2xx one too.
template<class Reply> Result<void> done(std::expected<Reply, velquin::error::Error> result)
{
    if (result || result.error().template is<velquin::error::Error::Decode>())
        return {};
    return std::unexpected(error(std::move(result).error()));
}

}
