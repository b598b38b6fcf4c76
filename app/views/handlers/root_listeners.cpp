// The raw listeners of the window's root element, after its key actions: the permission-mode
// menu's digits, typing that goes to the composer from anywhere that is not a field, and the
// press that hides the keyboard's focus ring.

#include <app/model/active_copies.hpp>
#include <app/views/handlers/handlers.hpp>

#include <app/frame/state.hpp>
#include <app/views/overlays/overlays.hpp>
#include <app/views/regions.hpp>

#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/element.hpp>
#include <ui/window.hpp>

#include <algorithm>

namespace views {

namespace {

    // The digit 1 to 5 a bare key press names, if any: "+" in front is allowed, no modifier is.
    std::optional<std::size_t> menu_digit(ui::Keystroke const& ks)
    {
        if (ks.modifiers.any())
            return std::nullopt;
        std::string_view text = ks.key_char ? std::string_view(*ks.key_char) : std::string_view(ks.key);
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty() || text.size() > 3
            || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::size_t n = 0;
        for (char c : text)
            n = n * 10 + std::size_t(c - '0');
        if (n < 1 || n > menu_modes().size())
            return std::nullopt;
        return n;
    }

    bool printable(std::string_view text)
    {
        if (text.empty())
            return false;
        for (std::size_t i = 0; i < text.size();) {
            int len = base::text::sequence_at(text, i);
            if (len <= 0)
                return false;
            char32_t c = base::text::decode_at(text, i, len);
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                return false;
            i += std::size_t(len);
        }
        return true;
    }

    // Whether the focus lets typing go to the composer: focus on nothing, on the root, on a handle no
    // element tracks any more, or on a control other than the composer (but Space presses a control).
    bool focus_lets_type(Rooms const& r, ui::Window const& w, std::string_view text)
    {
        auto focused = w.focused();
        if (!focused || *focused == r.focus_handle())
            return true;
        auto targets = w.focus_targets();
        bool drawn = std::any_of(
            targets.begin(), targets.end(), [&](ui::FocusTarget const& t) { return t.handle == *focused; });
        if (!drawn)
            return true;
        // A text field, the composer or another, types for itself.
        if (w.input_handler())
            return false;
        auto id = r.a11y().focused_id(focused);
        if (!id || *id == "composer")
            return false;
        return text != " ";
    }

}

bool modal_open(Rooms const& r)
{
    auto const& m = r.active_copies();
    bool overlay = views::any_overlay_open(r);
    bool popover = r.sidebar.popover_open() || r.overlays().popover() != Popover::none;
    bool pending = r.sidebar.holds_input() || (r.view() && r.view()->resizing) || m.pending().permission
        || m.pending().question;
    return overlay || r.lightbox.is_open() || popover || pending;
}

ui::Div root_listeners(ui::Div root, Frame& f)
{
    // The permission-mode menu answers 1 to 5 while it is open.
    root.capture_key_down([self = f.link](ui::KeyDownEvent const& e, ui::Window& w, ui::App& app) {
        auto digit = menu_digit(e.keystroke);
        if (!digit)
            return;
        (void)update_rooms(self, app, [&](Rooms& r, RootCx& cx) {
            if (!r.overlays().popover_is(Popover::mode_menu))
                return;
            app.stop_propagation();
            r.dispatch(
                model::Command::SetPermissionMode { menu_modes()[*digit - 1] }, Feedback::silent(), w, cx);
        });
    });
    // Typing from anywhere that is not a field goes to the composer, once.
    root.capture_key_down([self = f.link](ui::KeyDownEvent const& e, ui::Window& w, ui::App& app) {
        auto const& ks = e.keystroke;
        if (ks.modifiers.control || ks.modifiers.platform || ks.modifiers.function)
            return;
        if (!ks.key_char || !printable(*ks.key_char))
            return;
        (void)update_rooms(self, app, [&](Rooms& r, RootCx& cx) {
            if (!focus_lets_type(r, w, *ks.key_char) || modal_open(r) || !r.composer.field())
                return;
            app.stop_propagation();
            auto field = *r.composer.field();
            w.focus(field.read(cx).focus_handle);
            field.update(cx, [&](text_field::TextField& t, text_field::TextField::Cx& c) {
                t.type_text(*ks.key_char, c);
            });
        });
    });
    // Any press hides the focus ring until the keyboard moves focus again; nothing repaints.
    auto ring = [self = f.link](ui::Bounds, ui::Window& w, ui::App&) {
        w.on_mouse_event<ui::MouseDownEvent>(
            [self](ui::MouseDownEvent const&, ui::DispatchPhase p, ui::Window&, ui::App& app) {
                if (p != ui::DispatchPhase::Capture)
                    return;
                (void)update_rooms(self, app, [](Rooms& r, RootCx&) { r.a11y().set_show_ring(false); });
            });
    };
    ui::LayoutStyle none;
    none.position = ui::Position::Absolute;
    root.child(ui::canvas(nullptr, std::move(ring)).style(none));
    return root;
}

}
