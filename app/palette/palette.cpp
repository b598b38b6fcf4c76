// The palette's opening, closing and running, its query field, and the focus it takes and gives
// back; the catalogue is catalogue.cpp's and the matching state.cpp's.

#include <app/model/viewmodel.hpp>
#include <app/model/window_state.hpp>
#include <app/palette/palette.hpp>

#include <app/core/reply.hpp>
#include <app/widgets/text_field.hpp>

#include <base/json/codec.hpp>

#include <ui/window.hpp>

#include <type_traits>

namespace palette {

// Rebuilds the entries from the current model. The query field is made on first use and kept in
// m_field until close drops it.
void Palette::open(Services& s, ui::Window&, RootCx& cx)
{
    m_state.open_with(entries(s.model(), s.dictation_state().active, m_hints));
    if (!m_field) {
        auto field = cx.app().new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
            auto f = text_field::TextField::new_(fcx, {});
            f.placeholder = "Search sessions and actions\u2026";
            f.frameless = true;
            return f;
        });
        // The subscription is kept beside the field, so resetting m_field ends both together.
        Editing edit { {}, field, {} };
        // The palette lives in the root, which the link reaches only while it lives.
        edit.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(
            field,
            [this, link = s.link()](
                ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e, ui::App& app) {
                auto* window = app.window();
                if (!window)
                    return;
                (void)link.update(app, [&](Services& root, RootCx& rcx) {
                    // The typed text re-matches the entries first, then publish carries the new
                    // rows out. The follow that publish calls sees an unchanged query and so
                    // leaves the highlight alone.
                    if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&e.value)) {
                        m_state.refresh(
                            entries(root.model(), root.dictation_state().active, m_hints), changed->text);
                        root.publish(*window, rcx);
                    } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(e.value)) {
                        // The id is copied out because running an entry closes the palette, which
                        // clears items. With no rows the id is empty, the lookup fails and the
                        // palette stays open.
                        auto const& p = m_state;
                        std::string id = p.selected < p.items.size() ? p.items[p.selected].id : std::string();
                        root.dispatch(model::Command::RunPaletteItem { std::move(id) }, Feedback::silent(),
                            *window, rcx);
                    } else {
                        root.dispatch(model::Command::ClosePalette {}, Feedback::silent(), *window, rcx);
                    }
                });
            }));
        m_field = std::move(edit);
    }
    // Only a request: frame_start moves the focus, once the next frame begins.
    m_focus = Focus::take;
    s.mark_snapshot_stale();
    cx.notify();
}

// Handing refresh the query it already holds is what makes it keep the highlighted id. A closed
// palette is left untouched, so its items stay empty.
void Palette::follow(Services& s)
{
    auto& p = m_state;
    if (p.open)
        p.refresh(entries(s.model(), s.dictation_state().active, m_hints), std::string(p.query));
}

// Closing twice is harmless: the early return keeps a second call from asking for the focus to be
// given back again.
void Palette::close(Services& s, ui::Window&, RootCx& cx)
{
    auto& p = m_state;
    if (!p.open)
        return;
    p.open = false;
    p.query.clear();
    p.items.clear();
    p.selected = 0;
    m_field.reset();
    m_scrolled.reset();
    m_scroll.reset();
    // Replaces a take still waiting from an open in the same frame.
    m_focus = Focus::give_back;
    s.mark_snapshot_stale();
    cx.notify();
}

base::json::Value Palette::run(Services& s, model::Command::OpenPalette&, ui::Window& w, RootCx& cx)
{
    open(s, w, cx);
    return ok();
}

base::json::Value Palette::run(Services& s, model::Command::ClosePalette&, ui::Window& w, RootCx& cx)
{
    close(s, w, cx);
    return ok();
}

// The indices are unsigned, so stepping up adds n - 1 instead of subtracting 1. With three rows,
// up from 0 gives (0 + 2) % 3 = 2, and down from 2 gives 3 % 3 = 0.
void Palette::step_selection(bool down)
{
    auto& p = m_state;
    if (p.items.empty())
        return;
    auto n = p.items.size();
    p.selected = down ? (p.selected + 1) % n : (p.selected + n - 1) % n;
}

// An index past the end is ignored, which keeps selected a valid index of items.
void Palette::select(std::size_t index)
{
    if (index < m_state.items.size())
        m_state.selected = index;
}

void Palette::write_snapshot(base::json::Object& o) const
{
    o["palette"] = base::json::to_value(m_state);
}

Palette::Ran Palette::run(Services& s, std::string_view id, ui::Window& window, RootCx& cx)
{
    // Looked up before closing, so an unknown id answers an error with the palette still open. The
    // id must not be read after close, since a view into the listed items would then dangle.
    auto found = target(s.model(), s.dictation_state().active, m_hints, id);
    if (!found)
        return { err("no such palette item: " + std::string(id)), std::nullopt };
    close(s, window, cx);
    using T = Target;
    return std::visit(
        [&](auto& t) -> Ran {
            using K = std::decay_t<decltype(t)>;
            std::optional<Target> handoff;
            if constexpr (std::is_same_v<K, T::Run>) {
                return { s.execute(std::move(t.command), window, cx), std::nullopt };
            } else if constexpr (std::is_same_v<K, T::Copy>) {
                s.copy_text(std::move(t.text), cx);
            } else if constexpr (std::is_same_v<K, T::CheckUpdates>) {
                // Only the answer of the second command is returned; that of the first is dropped.
                s.execute(model::Command::OpenUpdates {}, window, cx);
                return { s.execute(model::Command::CheckUpdate { std::nullopt }, window, cx), std::nullopt };
            } else if constexpr (std::is_same_v<K, T::Commit>) {
                if (s.window_state().panes().right != model::Pane::diff)
                    s.execute(model::Command::OpenPane { model::Pane::diff }, window, cx);
                handoff = T { std::move(t) };
            } else if constexpr (std::is_same_v<K, T::Delete>) {
                handoff = T { std::move(t) };
            } else {
                // A rename, the session search or the folder field: the next frame starts it.
                m_pending = T { std::move(t) };
            }
            // Run and CheckUpdates have returned by now; the other kinds ask for a frame here and
            // answer ok.
            cx.notify();
            return { ok(), std::move(handoff) };
        },
        found->kind);
}

std::optional<Target> Palette::frame_start(Services& s, ui::Window& window, RootCx& cx)
{
    // The field takes the focus once it exists, remembering what had it; closing gives it back,
    // else to the root.
    auto request = std::exchange(m_focus, Focus::none);
    if (request == Focus::take && m_field) {
        auto target = m_field->field.read(cx.app()).focus_handle;
        // When the field already has the focus nothing is stored, otherwise the palette would
        // later give the focus back to its own field.
        if (!target.is_focused(window))
            m_focus_back = s.a11y().keep(s.pending_focus(), window.focused());
        window.focus(target);
    } else if (request == Focus::give_back) {
        // Emptied as it is read, so one remembered place serves one closing.
        auto kept = std::exchange(m_focus_back, std::nullopt);
        auto to = kept ? s.a11y().back(*kept) : std::nullopt;
        window.focus(to ? *to : s.focus_handle());
    }
    // Handed out once; the next frame finds nothing pending.
    return std::exchange(m_pending, std::nullopt);
}

}
