#include <app/keys/bindings.hpp>
#include <app/model/keymap.hpp>

#include <app/core/actions.hpp>
#include <app/core/overlays.hpp>
#include <app/widgets/text_field_keys.hpp>

#include <base/result.hpp>

#include <ui/app.hpp>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace keymap {

namespace {

    using ActionPtr = std::shared_ptr<ui::Action const>;

    template<typename A> ActionPtr a()
    {
        return std::make_shared<A>();
    }

    // The action a row's keys are bound to, by the table's bound column; none for void.
    template<typename A> std::optional<ActionPtr> bound()
    {
        if constexpr (std::is_void_v<A>)
            return std::nullopt;
        else
            return a<A>();
    }

#define QVX_ROW_BINDS(action, label, linux_keys, mac_keys, group, action_type)                               \
    ((KeyGroup::group == KeyGroup::composer) == std::is_void_v<action_type>)&&
    static_assert(
        QVX_DEFAULT_KEYS(QVX_ROW_BINDS) true, "a composer row binds nothing, every other row its action");
#undef QVX_ROW_BINDS

    struct Out {
        std::vector<ui::KeyBindingSpec> specs;
        void add(std::string_view key, ActionPtr action, std::string_view context)
        {
            specs.push_back({ std::string(key), std::move(action), std::string(context) });
        }
    };

}

namespace {

    // The table's rows: the window's in "Root", the focused control's in "A11yControl"; the
    // composer's are its field's own.
    void add_table_rows(Out& out)
    {
        using namespace actions;
#define QVX_BOUND_ACTION(action, label, linux_keys, mac_keys, group, action_type) bound<action_type>(),
        std::optional<ActionPtr> const actions_of_rows[] = { QVX_DEFAULT_KEYS(QVX_BOUND_ACTION) };
#undef QVX_BOUND_ACTION
        for (std::size_t i = 0; i < DEFAULT_KEYS.size(); ++i) {
            auto const& row = DEFAULT_KEYS[i];
            auto const& action = actions_of_rows[i];
            if (!action)
                continue;
            for (auto key : row.linux_keys)
                out.add(key, *action, row.group == KeyGroup::window ? "Root" : "A11yControl");
        }
    }

    // Inside the overlays that keep them, Tab and Shift-Tab go nowhere; the dialogs that cycle walk
    // their own controls with them (the tab order is the topmost dialog's while one is open).
    void add_overlay_tabs(Out& out, ActionPtr const& noop)
    {
        for (auto const& row : overlays::ROWS) {
            if (row.tab == OverlayTab::stay) {
                out.add("tab", noop, row.context);
                out.add("shift-tab", noop, row.context);
            } else if (row.tab == OverlayTab::cycle) {
                out.add("tab", a<::a11y::FocusNext>(), row.context);
                out.add("shift-tab", a<::a11y::FocusPrev>(), row.context);
            }
        }
    }

    // Escape in an overlay's context runs its close, where the table says so; the lists' own
    // Escape is theirs.
    void add_overlay_escapes(Out& out)
    {
        using namespace actions;
#define QVX_OVERLAY_ESCAPE_true(close, context) out.add("escape", a<close>(), context);
#define QVX_OVERLAY_ESCAPE_false(close, context)
#define QVX_OVERLAY_ESCAPE(which, name, context, close, escape, ...)                                         \
    QVX_OVERLAY_ESCAPE_##escape(close, context)
        QVX_OVERLAYS(QVX_OVERLAY_ESCAPE)
#undef QVX_OVERLAY_ESCAPE
#undef QVX_OVERLAY_ESCAPE_false
#undef QVX_OVERLAY_ESCAPE_true
    }

    // The arrows, Enter and Escape of the lists, the review's send, and the keys the terminal
    // takes for itself instead of the window's shortcuts.
    void add_lists(Out& out, ActionPtr const& noop)
    {
        using namespace actions;
        auto picker = [&](std::string_view context, ActionPtr up, ActionPtr down, ActionPtr confirm,
                          ActionPtr dismiss) {
            out.add("up", std::move(up), context);
            out.add("down", std::move(down), context);
            out.add("enter", std::move(confirm), context);
            out.add("escape", std::move(dismiss), context);
        };
        picker("History", a<::history::HistoryUp>(), a<::history::HistoryDown>(),
            a<::history::HistoryConfirm>(), a<::history::HistoryDismiss>());
        picker("Palette", a<PaletteUp>(), a<PaletteDown>(), a<PaletteConfirm>(), a<PaletteDismiss>());
        picker("AgentPicker", a<AgentUp>(), a<AgentDown>(), a<AgentConfirm>(), a<AgentDismiss>());

        out.add("ctrl-enter", a<SendReview>(), "DiffComment");
        out.add("cmd-enter", a<SendReview>(), "DiffComment");

        out.add("up", a<SuggestUp>(), "ComposerSuggestions");
        out.add("down", a<SuggestDown>(), "ComposerSuggestions");
        out.add("tab", a<SuggestAccept>(), "ComposerSuggestions");
        out.add("escape", a<SuggestDismiss>(), "ComposerSuggestions");

        for (auto key :
            { "enter", "escape", "f2", "ctrl-backspace", "ctrl-n", "ctrl-k", "tab", "shift-tab", "ctrl-o" })
            out.add(key, noop, "Terminal");
    }

}

std::vector<ui::KeyBindingSpec> default_bindings()
{
    using namespace actions;
    Out out;
    auto noop = a<ui::NoAction>();
    out.add("enter", a<ConfirmDelete>(), "Root");
    out.add("escape", a<CancelDelete>(), "Root");
    add_table_rows(out);
    add_overlay_tabs(out, noop);
    out.add("escape", a<CloseUsage>(), "Root");
    out.add("escape", a<StopDictation>(), "Root");
    add_overlay_escapes(out);
    add_lists(out, noop);
    return std::move(out.specs);
}

namespace {

    // The arrows of a list whose query field has focus, and Shift-Tab in the fields: after the
    // field's own bindings, so that at the field's depth they are tried before its own.
    std::vector<ui::KeyBindingSpec> list_arrow_bindings()
    {
        using namespace actions;
        Out out;
        out.add("up", a<SuggestUp>(), "ComposerSuggestions > TextField");
        out.add("down", a<SuggestDown>(), "ComposerSuggestions > TextField");
        out.add("up", a<PaletteUp>(), "Palette > TextField");
        out.add("down", a<PaletteDown>(), "Palette > TextField");
        out.add("up", a<::history::HistoryUp>(), "History > TextField");
        out.add("down", a<::history::HistoryDown>(), "History > TextField");
        // Shift-Tab in a field goes back a field, as in any form; the composer's keeps the
        // window's cycle of the permission mode.
        out.add("shift-tab", a<::a11y::FocusPrev>(), "TextField");
        out.add("shift-tab", a<CyclePermissionMode>(), "Composer > TextField");
        out.add("shift-tab", a<CyclePermissionMode>(), "ComposerSuggestions > TextField");
        return std::move(out.specs);
    }

    // The permission and question cards of the conversation.
    std::vector<ui::KeyBindingSpec> card_bindings()
    {
        Out out;
        out.add("enter", a<::conversation::AllowOnce>(), "PermissionCard");
        out.add("escape", a<::conversation::DenyPermission>(), "PermissionCard");
        out.add("enter", a<::conversation::SubmitQuestion>(), "QuestionCard");
        out.add("escape", a<::conversation::DismissQuestion>(), "QuestionCard");
        out.add("down", a<::conversation::NextOption>(), "QuestionCard");
        out.add("up", a<::conversation::PreviousOption>(), "QuestionCard");
        return std::move(out.specs);
    }

}

}

void bind_keys(ui::App& app)
{
    auto bound = app.keymap().bind_keys(keymap::default_bindings());
    VERIFY(bound.has_value(), "the default key bindings do not parse");
    bound = text_field::bind_keys(app);
    VERIFY(bound.has_value(), "the text field's key bindings do not parse");
    bound = app.keymap().bind_keys(keymap::list_arrow_bindings());
    VERIFY(bound.has_value(), "the list arrow bindings do not parse");
    bound = app.keymap().bind_keys(keymap::card_bindings());
    VERIFY(bound.has_value(), "the conversation's card bindings do not parse");
}
