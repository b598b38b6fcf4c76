// The window's answers about what it drew last: where each id landed, the hitboxes, the text
// runs, the named controls and a copy of the pixels.

#include <ui/window.hpp>

namespace ui {

std::optional<Bounds> Window::bounds_for_id(std::string_view key_path) const
{
    auto it = m_cur.element_bounds.find(id_for_path(key_path));
    if (it == m_cur.element_bounds.end())
        return std::nullopt;
    return it->second;
}

std::vector<Hitbox> Window::hitboxes() const
{
    std::vector<Hitbox> out;
    out.reserve(m_cur.hitboxes.size());
    for (auto const& h : m_cur.hitboxes)
        out.push_back(h.hitbox);
    return out;
}

std::vector<Window::SceneText> Window::scene_text() const
{
    std::vector<SceneText> out;
    for (auto const& e : m_scene.entries())
        if (auto* t = std::get_if<TextPrimitive>(&e.primitive))
            out.push_back({ t->text->text, t->origin });
    return out;
}

std::vector<ElementInfo> Window::elements() const
{
    auto focused = m_focus.lock();
    std::vector<ElementInfo> out;
    out.reserve(m_cur.elements.size());
    for (auto const& e : m_cur.elements) {
        auto f = e.focus.lock();
        out.push_back({ e.path, e.role, e.label, e.bounds, f != nullptr, f && f == focused });
    }
    return out;
}

std::expected<std::shared_ptr<RasterImage const>, Error> Window::screenshot()
{
    auto shot = m_platform->screenshot();
    if (!shot)
        return std::unexpected(Error("take a screenshot of the window", std::move(shot).error()));
    return shot;
}

} // namespace ui
