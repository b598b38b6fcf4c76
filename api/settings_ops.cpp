// How the engine is set up: its configuration, providers and models, provider keys,
// its health, and the routes its API document lists.

#include <api/client.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/auth.hpp>
#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/config.hpp>
#include <sdk/gen/api/global.hpp>
#include <sdk/gen/api/provider.hpp>

namespace qvx_api {

namespace types = velquin::types;
using velquin::api::block_on;

Result<base::json::Value> Client::config() const
{
    return read<base::json::Value>(block_on(sdk(), sdk().client.config().get()));
}

Result<std::optional<std::string>> Client::config_model() const
{
    auto config = TRY(this->config());
    // Only non-empty text counts as a model, and it is returned unchanged, so " prov/big " keeps
    // its blanks. A number, null, "" or no key gives an empty optional; a failed config request
    // has already left through TRY.
    if (auto const* model = config.is_object() ? config.get_object().if_contains("model") : nullptr;
        model && model->is_string() && !model->get_string().empty())
        return std::string(model->get_string());
    return std::optional<std::string>();
}

Result<ProviderList> Client::config_providers() const
{
    return read<ProviderList>(block_on(sdk(), sdk().client.config().providers()));
}

Result<std::vector<ProviderInfo>> Client::providers() const
{
    // Read as plain JSON first, so parse_providers decides what a provider needs and a reply
    // without the expected lists gives an empty result.
    auto reply = TRY(read<base::json::Value>(block_on(sdk(), sdk().client.provider().list())));
    return parse_providers(reply);
}

Result<void> Client::set_auth(std::string_view provider_id, std::string key) const
{
    types::Auth credentials = types::AuthApi { std::move(key) };
    auto stored = block_on(sdk(), sdk().client.auth().set(provider_id, credentials));
    // Only a reply that was read and is false becomes a refusal. The dereference relies on the
    // check before it; failed calls go on to done, which accepts an unreadable reply as stored.
    if (stored && !*stored)
        return std::unexpected(Error(ErrorKind::refused, {}, "the engine did not store the key"));
    return done(std::move(stored));
}

Result<base::json::Value> Client::health() const
{
    return read<base::json::Value>(block_on(sdk(), sdk().client.global().health()));
}

Result<bool> Client::offers_route(std::string_view route) const
{
    // The API document is no SDK operation: one request of our own, without the folder.
    auto document = velquin::client::send_blocking(
        sdk(), sdk().client.request(velquin::client::Method::get, "/doc", velquin::client::Directory::omit));
    if (!document)
        return std::unexpected(error(std::move(document).error()));
    boost::system::error_code ec;
    // A missing /paths gives null and sets ec instead of throwing, so it ends as false, as does a
    // list. The route must equal a key exactly.
    auto const* paths = document->find_pointer("/paths", ec);
    return paths && paths->is_object() && paths->get_object().contains(route);
}

}
