/*
 * Keeps a text selection as two endpoints, each a run id and a byte offset, in one thread-local
 * registry that mouse, keyboard and drawing code share. A frame begins with begin_frame, which
 * turns the last frame's painted list into the paint order; then each Selectable colours its
 * selected part at layout and adds itself to the list at paint. Mouse events between frames search
 * that list to move the endpoints and ask for a redraw. Copying walks the same list from the first
 * endpoint to the last, so paint order is also reading order.
 */
#include <app/widgets/select.hpp>

#include <app/widgets/text_field.hpp>

#include <base/text.hpp>
#include <ui/text/utf.hpp>

#include <algorithm>

namespace select_ {

namespace {

    thread_local State registry;

    // Bytes that form no valid sequence read as U+FFFD, so a scan over broken text still gets a
    // character.
    char32_t char_at(std::string_view s, std::size_t i)
    {
        int n = base::text::sequence_at(s, i);
        return n > 0 ? base::text::decode_at(s, i, n) : U'\uFFFD';
    }

    // Back to a character boundary at or before the offset.
    std::size_t boundary(std::string_view s, std::size_t o)
    {
        // UTF-8 continuation bytes have the form 10xxxxxx. In a two-byte character at 0, offset 1
        // steps back to 0; the end of the text is already a boundary and stays.
        o = std::min(o, s.size());
        while (o > 0 && o < s.size() && (static_cast<unsigned char>(s[o]) & 0xC0) == 0x80)
            --o;
        return o;
    }

    // The layout answers with the nearest index even for a point outside the text; rounding it to
    // a boundary keeps later substr calls from splitting a character.
    std::size_t offset_in(Painted const& p, ui::Point at)
    {
        return boundary(p.text, p.layout->closest_index_for_position(at));
    }

    // All four edges count as inside, so a point on an edge shared by two runs matches both and
    // the caller's search order decides.
    bool inside(ui::Bounds const& b, ui::Point p)
    {
        return p.x >= b.left() && p.x <= b.right() && p.y >= b.top() && p.y <= b.bottom();
    }

    // The word, the white space or the one character around an offset.
    std::pair<std::size_t, std::size_t> word_at(std::string_view s, std::size_t o)
    {
        if (s.empty())
            return { 0, 0 };
        // At the very end there is no character to the right, so the one before it is used.
        std::size_t at = o < s.size() ? o : ui::utf8_prev(s, o);
        char32_t c = char_at(s, at);
        // Takes its class from the character clicked on: word characters join word characters,
        // white space joins white space, and anything else matches nothing, not even itself.
        auto same = [&](char32_t x) {
            if (text_field::is_word_char(c))
                return text_field::is_word_char(x);
            if (base::text::is_white_space(c))
                return base::text::is_white_space(x);
            return false;
        };
        // Punctuation and the like are selected as a single character.
        if (!same(c))
            return { at, ui::utf8_next(s, at) };
        // Grows both ways from the same place. In "last message" offset 2 gives 0 to 4, and offset
        // 4, the space, gives 4 to 5.
        std::size_t a = at, z = at;
        while (a > 0 && same(char_at(s, ui::utf8_prev(s, a))))
            a = ui::utf8_prev(s, a);
        while (z < s.size() && same(char_at(s, z)))
            z = ui::utf8_next(s, z);
        return { a, z };
    }

    // Starts, replaces or clears the selection. One click sets both endpoints to the same place,
    // which counts as no selection until the pointer moves; two clicks take a word and three or
    // more the whole run.
    void on_press(ui::MouseDownEvent const& e, ui::Window& w)
    {
        auto& s = registry;
        Painted const* hit = nullptr;
        // Searches backwards so that the run painted last, which lies on top, wins.
        for (auto it = s.painted.rbegin(); it != s.painted.rend(); ++it)
            if (it->hit.is_hovered(w)) {
                hit = &*it;
                break;
            }
        if (!hit) {
            // Asked before the endpoints are reset, since a redraw is needed only if a highlight
            // was showing.
            bool had = ordered(s).has_value();
            s.anchor.reset(), s.focus.reset(), s.dragging = false;
            if (had)
                w.refresh();
            return;
        }
        std::size_t o = offset_in(*hit, e.position);
        if (e.click_count == 2) {
            auto [a, z] = word_at(hit->text, o);
            // Dragging is off after a multiple click, so a small movement of the hand does not
            // shrink the word or run just selected.
            s.anchor = Endpoint { hit->id, a }, s.focus = Endpoint { hit->id, z }, s.dragging = false;
        } else if (e.click_count >= 3)
            s.anchor = Endpoint { hit->id, 0 }, s.focus = Endpoint { hit->id, hit->text.size() },
            s.dragging = false;
        else
            s.anchor = s.focus = Endpoint { hit->id, o }, s.dragging = true;
        w.refresh();
    }

    // Moves the focus while the anchor stays where the press put it. Only runs of the anchor's
    // group are considered, which keeps a drag from spilling into a neighbouring pane.
    void on_move(ui::MouseMoveEvent const& e, ui::Window& w)
    {
        auto& s = registry;
        if (!s.dragging || !s.anchor || s.painted.empty())
            return;
        auto anchor = std::find_if(
            s.painted.begin(), s.painted.end(), [&](Painted const& p) { return p.id == s.anchor->run; });
        // The anchor's run may have left the view since the press; without it the group is
        // unknown.
        if (anchor == s.painted.end())
            return;
        std::vector<Painted const*> runs;
        for (auto const& p : s.painted)
            if (p.group == anchor->group)
                runs.push_back(&p);
        std::optional<Endpoint> focus;
        for (auto const* p : runs)
            if (inside(p->hit.bounds, e.position)) {
                focus = Endpoint { p->id, offset_in(*p, e.position) };
                break;
            }
        // Between or beside runs, takes the last painted one whose top is not below the pointer:
        // its end when the pointer is under it, otherwise the nearest place in its row. Above all
        // of them the focus goes to the start of the first.
        if (!focus) {
            for (auto it = runs.rbegin(); it != runs.rend() && !focus; ++it) {
                auto const& p = **it;
                if (p.hit.bounds.top() > e.position.y)
                    continue;
                focus = e.position.y > p.hit.bounds.bottom() ? Endpoint { p.id, p.text.size() }
                                                             : Endpoint { p.id, offset_in(p, e.position) };
            }
            if (!focus)
                focus = Endpoint { runs.front()->id, 0 };
        }
        // Moves within one character change nothing and cost no redraw.
        if (focus != s.focus) {
            s.focus = focus;
            w.refresh();
        }
    }

}

State& state()
{
    return registry;
}

// The order must be saved before the list is emptied, because runs ask for their place at layout,
// before this frame has painted any of them.
void begin_frame()
{
    auto& s = registry;
    // With nothing painted since the last call, the order already saved is kept.
    if (s.painted.empty())
        return;
    s.order.clear();
    for (std::size_t i = 0; i < s.painted.size(); ++i)
        s.order[s.painted[i].id] = i;
    s.painted.clear();
}

// Puts the endpoints in reading order whichever way the drag went: an anchor at m3:4 and a focus
// at m1:6 give m1:6, m3:4. Gives none when they coincide or when either run is not in the saved
// order.
std::optional<std::pair<Endpoint, Endpoint>> ordered(State const& s)
{
    if (!s.anchor || !s.focus || *s.anchor == *s.focus)
        return std::nullopt;
    auto a = s.order.find(s.anchor->run), f = s.order.find(s.focus->run);
    if (a == s.order.end() || f == s.order.end())
        return std::nullopt;
    // Within one run the offsets decide, between runs their places in the paint order.
    bool anchor_first = a->second == f->second ? s.anchor->offset < s.focus->offset : a->second < f->second;
    if (anchor_first)
        return std::pair { *s.anchor, *s.focus };
    return std::pair { *s.focus, *s.anchor };
}

bool has_selection()
{
    return ordered(registry).has_value();
}

namespace {

    // The group of the run the selection starts from; none without a selection.
    std::optional<std::string_view> selected_group(State const& s)
    {
        if (!ordered(s))
            return std::nullopt;
        // The anchor's group speaks for the whole selection, since a drag never leaves it.
        for (auto const& p : s.painted)
            if (p.id == s.anchor->run)
                return p.group;
        return std::nullopt;
    }

    bool keeps_copy_key(State const& s, std::string_view group)
    {
        return std::find(s.own_copy_key.begin(), s.own_copy_key.end(), group) != s.own_copy_key.end();
    }

}

// Adds a group only once, so an element may call this on every frame.
void keep_copy_key(std::string_view group)
{
    if (!keeps_copy_key(registry, group))
        registry.own_copy_key.emplace_back(group);
}

std::optional<std::string> selected_in(std::string_view group)
{
    // Without a selection the left side is empty and differs from any group, so this one test
    // covers both cases.
    if (selected_group(registry) != group)
        return std::nullopt;
    return selected_text(registry);
}

std::string selected_text(State const& s)
{
    auto sel = ordered(s);
    if (!sel)
        return {};
    auto const& [start, end] = *sel;
    std::vector<std::string> pieces;
    bool started = false;
    for (auto const& p : s.painted) {
        // Skips the runs before the first endpoint. From there each run is taken whole, except
        // that the first is cut at its start and the last at its end.
        if (!started && p.id != start.run)
            continue;
        std::size_t from = 0, to = p.text.size();
        // Offsets are clamped because a run's text may have become shorter since they were set.
        if (!started)
            from = std::min(start.offset, p.text.size()), started = true;
        bool last = p.id == end.run;
        if (last)
            to = std::min(end.offset, p.text.size());
        // An empty part is left out, so a selection that starts at the end of a run gives no blank
        // first line.
        if (to > from) {
            std::string piece = p.text.substr(from, to - from);
            // Thin spaces only set numbers apart on screen.
            for (std::size_t i; (i = piece.find("\u2009")) != std::string::npos;)
                piece.erase(i, 3);
            if (!piece.empty())
                pieces.push_back(std::move(piece));
        }
        if (last)
            break;
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i ? "\n" : "") + pieces[i];
    return out;
}

// Acts in the bubble phase and only on the left button. A release ends the drag but leaves the
// endpoints, so the selection stays to be copied.
void listen(ui::Window& window)
{
    window.on_mouse_event<ui::MouseDownEvent>(
        [](ui::MouseDownEvent const& e, ui::DispatchPhase phase, ui::Window& w, ui::App&) {
            if (phase == ui::DispatchPhase::Bubble && e.button == ui::MouseButton::Left)
                on_press(e, w);
        });
    window.on_mouse_event<ui::MouseMoveEvent>(
        [](ui::MouseMoveEvent const& e, ui::DispatchPhase phase, ui::Window& w, ui::App&) {
            if (phase == ui::DispatchPhase::Bubble && e.pressed.contains(ui::MouseButton::Left))
                on_move(e, w);
        });
    window.on_mouse_event<ui::MouseUpEvent>(
        [](ui::MouseUpEvent const& e, ui::DispatchPhase phase, ui::Window&, ui::App&) {
            if (phase == ui::DispatchPhase::Bubble && e.button == ui::MouseButton::Left)
                registry.dragging = false;
        });
}

ui::AnyElement listeners()
{
    ui::LayoutStyle style;
    // Absolute position takes the element out of the flow, so it does not shift its siblings.
    style.position = ui::Position::Absolute;
    auto c = ui::canvas(nullptr, [](ui::Bounds, ui::Window& w, ui::App&) { listen(w); });
    c.style(style);
    ui::AnyElement out(std::move(c));
    return out;
}

void intercept(ui::KeyDownEvent const& e, ui::Window& window, ui::App& cx, CopyFn const& copy)
{
    auto const& k = e.keystroke;
    auto const& m = k.modifiers;
    // Escape clears the selection but is not stopped, so it still reaches whatever else listens
    // for it.
    if (k.key == "escape" && !m.any()) {
        if (has_selection()) {
            registry.anchor.reset(), registry.focus.reset(), registry.dragging = false;
            window.refresh();
        }
        return;
    }
    // Requires Control alone, and a selection; otherwise Ctrl+C goes on as an ordinary key.
    if (k.key != "c" || !m.control || m.alt || m.shift || m.platform || !has_selection())
        return;
    if (auto group = selected_group(registry); group && keeps_copy_key(registry, *group))
        return;
    // Taken out of the registry before the application runs.
    std::string text = selected_text(registry);
    // The key stops here even when no copy function was given.
    cx.stop_propagation();
    if (copy)
        copy(std::move(text), window, cx);
}

void install(ui::App& cx, CopyFn copy)
{
    cx.intercept_keystrokes([copy = std::move(copy)](ui::KeyDownEvent const& e, ui::Window& w, ui::App& app) {
        intercept(e, w, app, copy);
    });
}

// Splits the runs at the selection's edges and colours the middle. In "first message" selected
// from 6 to the end, "first " keeps its look and "message" gets the highlight. Runs outside the
// selection come back unchanged.
std::vector<ui::TextRun> text(
    std::string const& id, std::string const& s, std::vector<ui::TextRun> runs, ui::Hsla highlight)
{
    auto sel = ordered(registry);
    if (!sel)
        return runs;
    auto const& order = registry.order;
    auto r = order.find(id), a = order.find(sel->first.run), z = order.find(sel->second.run);
    if (r == order.end() || r->second < a->second || z->second < r->second)
        return runs;
    // Only the first selected run starts at an offset and only the last ends at one; those between
    // are lit from end to end.
    std::size_t from = r->second == a->second ? std::min(sel->first.offset, s.size()) : 0;
    std::size_t to = r->second == z->second && sel->second.offset <= s.size() ? sel->second.offset : s.size();
    if (to <= from)
        return runs;
    std::vector<ui::TextRun> out;
    auto add = [&](std::size_t start, std::size_t len, bool lit) {
        if (len == 0)
            return;
        for (auto piece : ui::slice_runs(runs, start, len)) {
            if (lit)
                piece.background = highlight;
            out.push_back(std::move(piece));
        }
    };
    add(0, from, false);
    add(from, to - from, true);
    add(to, s.size() - to, false);
    return out;
}

// The group is kept as a view here and in the registry, so its characters must outlive the element
// and last until the next frame clears the list.
Selectable Selectable::new_(std::string id, std::string_view group, std::string text,
    std::shared_ptr<ui::TextLayout> layout, ui::AnyElement child)
{
    Selectable s;
    s.m_id = std::move(id), s.m_group = group, s.m_text = std::move(text), s.m_layout = std::move(layout);
    s.m_child = std::move(child);
    return s;
}

// Leaves the child unbuilt; the highlight set here is what makes request_layout build it.
Selectable Selectable::styled(std::string id, std::string_view group, std::string text,
    std::optional<std::vector<ui::TextRun>> runs, ui::Hsla highlight)
{
    Selectable s;
    s.m_id = std::move(id), s.m_group = group, s.m_text = std::move(text);
    s.m_layout = std::make_shared<ui::TextLayout>();
    s.m_runs = std::move(runs), s.m_highlight = highlight;
    return s;
}

ui::LayoutId Selectable::request_layout(ui::Window& window, ui::App& cx)
{
    // The selection can change between frames, so the runs are coloured afresh at each layout.
    // Without given runs, one run in the inherited text style covers the whole text.
    if (m_highlight) {
        auto base = m_runs ? *m_runs : std::vector { ui::run_for(window.text_style(), m_text.size()) };
        auto runs = select_::text(m_id, m_text, std::move(base), *m_highlight);
        m_child = std::move(ui::TextElement(m_text, std::move(runs)).layout_handle(m_layout));
    }
    return m_child.request_layout(window, cx);
}

void Selectable::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& cx)
{
    m_child.prepaint(window, cx);
    m_hit = window.insert_hitbox(bounds, false);
}

void Selectable::paint(ui::Bounds, ui::Window& window, ui::App& cx)
{
    m_child.paint(window, cx);
    // The shared layout lives on in the registry after the element is gone, so mouse events
    // between frames can still turn points into offsets.
    if (m_hit)
        registry.painted.push_back({ m_id, m_text, *m_hit, m_group, m_layout });
}

}
