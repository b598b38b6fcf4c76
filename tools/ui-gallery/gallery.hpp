#pragma once

#include <ui/app.hpp>
#include <ui/list.hpp>
#include <ui/platform.hpp>
#include <ui/scroll.hpp>
#include <ui/text_input.hpp>

#include <memory>
#include <string>
#include <vector>

namespace gallery {

// Icons and pictures built into the program.
std::shared_ptr<ui::AssetSource> assets();

// One view showing every element kind of the layer.
class Gallery {
public:
    explicit Gallery(ui::Context<Gallery>& cx, std::size_t list_rows = 100000);
    ui::AnyElement render(ui::Window& window, ui::Context<Gallery>& cx);

    ui::ListState const& list_state() const { return m_list; }
    ui::Entity<ui::TextInput> const& input() const { return m_input; }
    int clicks() const { return m_clicks; }
    std::string const& last_key() const { return m_last_key; }
    std::vector<std::string> const& dropped() const { return m_dropped; }

private:
    ui::ListState m_list;
    ui::Entity<ui::TextInput> m_input;
    ui::ScrollHandle m_scroll;
    std::shared_ptr<ui::RasterImage> m_picture;
    int m_clicks = 0;
    std::string m_last_key;
    std::vector<std::string> m_dropped;
};

} // namespace gallery
