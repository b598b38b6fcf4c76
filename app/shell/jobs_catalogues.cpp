// Worker jobs of the engine's catalogues: providers and models, slash commands (the MCP servers'
// listing is the MCP dialog's).

#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <cstdio>

void Root::load_models()
{
    if (!client || !tx)
        return;
    if (!spawn_detached([c = *client, t = *tx]() mutable {
            auto list = c.config_providers();
            if (!list) {
                std::fprintf(stderr, "cannot load the providers: %s\n", list.error().text().c_str());
                return;
            }
            std::optional<std::string> model;
            if (auto configured = c.config_model())
                model = std::move(*configured);
            else
                std::fprintf(stderr, "cannot read the config: %s\n", configured.error().text().c_str());
            t.send(Msg::Providers { std::move(*list), std::move(model) });
        }))
        std::fprintf(stderr, "cannot load the providers: %s\n", no_thread_text);
}

void Root::load_catalog()
{
    catalog_folder = model.active_project;
    if (!client || !tx)
        return;
    if (!spawn_detached([c = *client, t = *tx, folder = model.active_project]() mutable {
            auto list = c.list_commands(folder.empty() ? std::nullopt : std::optional<std::string>(folder));
            if (!list) {
                std::fprintf(stderr, "cannot load the commands: %s\n", list.error().text().c_str());
                return;
            }
            t.send(Msg::Commands { std::move(*list) });
        }))
        std::fprintf(stderr, "cannot load the commands: %s\n", no_thread_text);
}
