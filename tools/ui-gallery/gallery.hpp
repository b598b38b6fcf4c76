#pragma once

#include <ui/app.hpp>
#include <ui/list.hpp>
#include <ui/platform.hpp>
#include <ui/scroll.hpp>
#include <ui/text_input.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gallery {

// Icons and pictures built into the program.
std::shared_ptr<ui::AssetSource> assets();

// A part of the gallery drawn as a cached view: rendered again only when notified, or when what it read
// (hover, focus, a scroll offset) reads otherwise.
class Section {
public:
    using Build = std::function<ui::AnyElement(ui::Window&, ui::App&)>;
    explicit Section(Build build)
        : m_build(std::move(build))
    {
    }
    ui::AnyElement render(ui::Window& window, ui::Context<Section>& cx) { return m_build(window, cx.app()); }

private:
    Build m_build;
};

// One view showing every element kind of the layer, its sections cached views.
class Gallery {
public:
    explicit Gallery(ui::Context<Gallery>& cx, std::size_t list_rows = 100000);
    ui::AnyElement render(ui::Window& window, ui::Context<Gallery>& cx);

    ui::ListState const& list_state() const { return m_list; }
    ui::Entity<ui::TextInput> const& input() const { return m_input; }
    int clicks() const { return m_clicks; }
    std::string const& last_key() const { return m_last_key; }
    std::vector<std::string> const& dropped() const { return m_dropped; }
    std::vector<ui::Entity<Section>> const& sections() const { return m_sections; }

private:
    void notify_clicks(ui::App& app) const;

    ui::ListState m_list;
    ui::Entity<ui::TextInput> m_input;
    ui::ScrollHandle m_scroll;
    std::shared_ptr<ui::RasterImage> m_picture;
    // Left to right, top to bottom: the first column's three, the second's three, the third's two.
    std::vector<ui::Entity<Section>> m_sections;
    int m_clicks = 0;
    std::string m_last_key;
    std::vector<std::string> m_dropped;
};

} // namespace gallery
