// Worker jobs of the engine's catalogues: providers and models (the command catalogue is the
// plugins dialog's, the MCP servers' listing the MCP dialog's).

#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <cstdio>

bool Root::load_models()
{
    if (!client() || !tx())
        return false;
    if (spawn_detached([c = *client(), t = *tx()]() mutable {
            auto list = c.config_providers();
            if (!list) {
                std::fprintf(stderr, "cannot load the providers: %s\n", list.error().text().c_str());
                t.send(Msg::CatalogueFailed { Catalogue::models });
                return;
            }
            std::optional<std::string> model;
            if (auto configured = c.config_model())
                model = std::move(*configured);
            else
                std::fprintf(stderr, "cannot read the config: %s\n", configured.error().text().c_str());
            t.send(Msg::Providers { std::move(*list), std::move(model) });
        }))
        return true;
    std::fprintf(stderr, "cannot load the providers: %s\n", no_thread_text);
    return false;
}
