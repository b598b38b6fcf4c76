// Focus handles, the focus path the key pipeline walks, and the input method's editor of the focus.

#include <ui/window.hpp>

#include <algorithm>
#include <atomic>

namespace ui {

FocusHandle FocusHandle::create()
{
    static std::atomic<std::uint64_t> next { 1 };
    auto s = std::make_shared<detail::FocusState>();
    s->id = next++;
    return FocusHandle(std::move(s));
}

bool FocusHandle::is_focused(Window const& window) const
{
    auto f = window.focused();
    return f && *f == *this;
}

void Window::focus(FocusHandle const& handle)
{
    auto old = m_focus.lock();
    if (old && old->id == handle.id())
        return;
    end_composition();
    m_focus = handle.weak();
    refresh();
}

void Window::blur()
{
    end_composition();
    m_focus.reset();
    refresh();
}

std::optional<FocusHandle> Window::focused() const
{
    auto s = m_focus.lock();
    note_read(detail::Dependency::Kind::Focus, 0, s ? s->id : 0);
    if (s)
        return FocusHandle(std::move(s));
    return std::nullopt;
}

// Focus leaving an editor mid-composition ends the composition, here and in the input method.
void Window::end_composition()
{
    if (auto* h = input_handler(); h && h->marked_text_range()) {
        h->unmark_text();
        m_platform->reset_composition();
    }
}

namespace {

    // The focused field's registration (`editor`), or the caret its element gave without one: a field
    // painted later (the composer below a list row's rename field) must not take the keys of the one
    // that has focus.
    detail::InputRegistration const* focused_input(std::vector<detail::InputRegistration> const& inputs,
        std::shared_ptr<detail::FocusState> const& focus, bool editor = true)
    {
        if (!focus)
            return nullptr;
        for (auto i = inputs.rbegin(); i != inputs.rend(); ++i)
            if ((i->handler != nullptr) == editor && i->focus.lock() == focus)
                return &*i;
        return nullptr;
    }

}

void Window::place_ime_area()
{
    auto* h = input_handler();
    if (!h) {
        if (auto const* caret = focused_input(m_cur.inputs, m_focus.lock(), false))
            m_platform->set_ime_area(caret->bounds);
        return;
    }
    auto range = h->marked_text_range();
    if (!range)
        if (auto sel = h->selected_text_range())
            range = sel->first;
    if (!range)
        return;
    if (auto b = h->bounds_for_range(*range, input_handler_bounds()))
        m_platform->set_ime_area(*b);
}

InputHandler* Window::input_handler() const
{
    auto const* input = focused_input(m_cur.inputs, m_focus.lock());
    return input ? input->handler.get() : nullptr;
}

Bounds Window::input_handler_bounds() const
{
    auto const* input = focused_input(m_cur.inputs, m_focus.lock());
    return input ? input->bounds : Bounds {};
}

std::weak_ptr<detail::FocusState> Window::focus_holder() const
{
    auto f = m_focus.lock();
    if (!f)
        return {};
    for (auto const& n : m_cur.nodes)
        if (n.focus.lock() == f)
            return f;
    return {};
}

std::vector<std::size_t> Window::focus_path() const
{
    std::vector<std::size_t> path;
    if (m_cur.nodes.empty())
        return path;
    std::optional<std::size_t> at;
    if (auto f = m_focus.lock()) {
        for (std::size_t i = m_cur.nodes.size(); i-- > 0;)
            if (m_cur.nodes[i].focus.lock() == f) {
                at = i;
                break;
            }
    }
    if (!at) {
        // Nothing focused, or a handle no element tracked: the root element's node alone, with its
        // context if it declares one and its listeners always; never a child's node in its place.
        path.push_back(0);
        if (m_cur.nodes.size() > 1 && m_cur.nodes[1].parent == 0 && m_cur.nodes[1].element != 0
            && m_cur.nodes[1].element == m_cur.root_element)
            path.push_back(1);
        return path;
    }
    for (std::optional<std::size_t> n = at; n; n = m_cur.nodes[*n].parent)
        path.push_back(*n);
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<std::string> Window::context_path() const
{
    std::vector<std::string> out;
    for (auto n : focus_path())
        if (auto const& c = m_cur.nodes[n].context)
            out.push_back(*c);
    return out;
}

std::vector<FocusTarget> Window::focus_targets() const
{
    std::unordered_map<std::size_t, Bounds> boxes;
    for (auto const& h : m_cur.hitboxes)
        boxes.emplace(h.hitbox.id, h.hitbox.bounds);
    std::vector<FocusTarget> out;
    for (auto const& t : m_cur.focus_targets) {
        auto s = t.focus.lock();
        auto box = boxes.find(t.hitbox);
        if (!s || box == boxes.end())
            continue;
        out.push_back({ FocusHandle(std::move(s)), box->second, t.element });
    }
    return out;
}

} // namespace ui
