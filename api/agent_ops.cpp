// What the composer offers: the engine's agents and slash commands.

#include <api/client.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/app.hpp>
#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/command.hpp>

namespace qvx_api {

using velquin::api::block_on;

Result<std::vector<Agent>> Client::agents() const
{
    return read<std::vector<Agent>>(block_on(sdk(), sdk().client.app().agents()));
}

Result<std::vector<CommandInfo>> Client::list_commands(std::optional<std::string> folder) const
{
    std::optional<velquin::blocking::Client> elsewhere;
    // An absent or empty folder keeps this client's own; passing "" to `with_directory` would
    // unbind the folder instead.
    if (folder && !folder->empty())
        elsewhere.emplace(sdk().with_directory(std::move(*folder)));
    // `elsewhere` is declared outside the `if` because `on` may refer to it until the reply has
    // been read.
    auto const& on = elsewhere ? *elsewhere : sdk();
    return read<std::vector<CommandInfo>>(block_on(on, on.client.command().list()));
}

}
