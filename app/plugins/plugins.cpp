// The plugins dialog's state: its filter field and the load of the engine's command catalogue.

#include <app/plugins/plugins.hpp>

#include <app/core/threads.hpp>
#include <app/widgets/text_field.hpp>

#include <cstdio>
#include <utility>

namespace plugins {

void Plugins::load_catalog(Services& s)
{
    m_catalog_folder = s.model.active_project;
    if (!s.client || !s.tx)
        return;
    if (!spawn_detached([c = *s.client, t = *s.tx, folder = s.model.active_project]() mutable {
            auto list = c.list_commands(folder.empty() ? std::nullopt : std::optional<std::string>(folder));
            if (!list) {
                std::fprintf(stderr, "cannot load the commands: %s\n", list.error().text().c_str());
                return;
            }
            t.send(Msg::Commands { std::move(*list) });
        }))
        std::fprintf(stderr, "cannot load the commands: %s\n", no_thread_text);
}

void Plugins::publish(Services& s)
{
    if (s.client && (!m_catalog_folder || *m_catalog_folder != s.model.active_project))
        load_catalog(s);
}

void Plugins::show_filter(Editing filter)
{
    m_filter = std::move(filter);
}

void Plugins::close()
{
    m_filter.reset();
}

std::optional<ui::FocusHandle> Plugins::focus_target(RootCx& cx) const
{
    if (!m_filter)
        return std::nullopt;
    return m_filter->field.read(cx).focus_handle;
}

}
