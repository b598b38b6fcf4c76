// The session list's in-place edits and folders: the rename and new-group fields of a row, the
// inline open-folder field, the system's folder dialog and a picked folder's opening.

#include <app/sidebar/sidebar.hpp>

#include <app/core/reply.hpp>
#include <app/model/session_list.hpp>
#include <app/model/text.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <filesystem>
#include <functional>

namespace sidebar {

namespace {

    using text_field::TextField;
    using text_field::TextFieldEvent;

    // A single-line field with its events (and, when asked, its losing focus) handled in an update of
    // the root.
    Editing make_field(std::string target, std::string text, std::string placeholder, Services& s,
        ui::Window& window, RootCx& cx,
        std::function<void(Services&, TextFieldEvent const&, ui::Window&, RootCx&)> on_event,
        std::function<void(Services&, std::string, ui::Window&, RootCx&)> on_blur = {})
    {
        auto field = cx.app().new_entity<TextField>([&](TextField::Cx& fcx) {
            auto f = TextField::new_(fcx, std::move(text));
            f.placeholder = std::move(placeholder);
            return f;
        });
        // The subscriptions are stored in the Editing that is returned, so the callbacks are held
        // for as long as the edit is.
        Editing edit { std::move(target), field, {} };
        auto link = s.link();
        edit.subscriptions.push_back(cx.app().subscribe<TextField, TextFieldEvent>(
            field, [link, on_event](ui::Entity<TextField>&, TextFieldEvent const& e, ui::App& app) {
                // The event brings only the app, so the window is looked up; with none, the event
                // is dropped.
                auto* w = app.window();
                if (!w)
                    return;
                (void)link.update(app, [&](Services& rs, RootCx& rcx) { on_event(rs, e, *w, rcx); });
            }));
        if (on_blur) {
            auto handle = field.read(cx.app()).focus_handle;
            edit.subscriptions.push_back(
                window.on_focus_out(handle, [link, field, on_blur](ui::Window& w, ui::App& app) {
                    // Losing focus carries no text, so the field is read at that moment and its
                    // text handed on.
                    auto text = field.read(app).text();
                    (void)link.update(app, [&](Services& rs, RootCx& rcx) { on_blur(rs, text, w, rcx); });
                }));
        }
        // Focus moves once the handlers are in place, but before the caller has stored the
        // returned Editing in its member.
        window.focus(field.read(cx.app()).focus_handle);
        return edit;
    }

    void back_to_composer(Services& s, ui::Window& window, RootCx& cx)
    {
        (void)s.execute(model::Command::FocusComposer {}, window, cx);
        s.publish(window, cx);
    }

}

// Rename

void Sidebar::start_rename(Services& s, std::string_view session_id, ui::Window& window, RootCx& cx)
{
    // An unknown session changes nothing: an open rename and a pending delete confirmation both
    // stay.
    auto const* row = s.session_list().row(session_id);
    if (!row)
        return;
    m_delete_confirm.reset();
    // Submitting and losing focus both pass the text to finish_rename, so clicking elsewhere
    // saves; only cancelling passes nullopt. The handlers hold a plain this, so the sidebar must
    // outlive the field.
    m_rename = make_field(
        row->id, row->title, {}, s, window, cx,
        [this](Services& rs, TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (auto const* submit = std::get_if<TextFieldEvent::Submit>(&e.value))
                finish_rename(rs, submit->text, w, c);
            else if (std::holds_alternative<TextFieldEvent::Cancel>(e.value))
                finish_rename(rs, std::nullopt, w, c);
        },
        [this](Services& rs, std::string text, ui::Window& w, RootCx& c) {
            finish_rename(rs, std::move(text), w, c);
        });
    window.refresh();
}

void Sidebar::finish_rename(Services& s, std::optional<std::string> text, ui::Window& window, RootCx& cx)
{
    // Taking the edit out first makes a second call harmless: if the blur handler runs as focus
    // moves to the composer, it finds no edit and returns. The local copy keeps the target and
    // field alive until the end.
    auto edit = std::exchange(m_rename, std::nullopt);
    if (!edit)
        return;
    if (text) {
        // Titles are compared trimmed, so " Notes " over "Notes" sends no command. If the row has
        // gone meanwhile, the text counts as changed and the rename is still sent.
        auto const* row = s.session_list().row(edit->target);
        bool unchanged = row && model::trim(row->title) == model::trim(*text);
        auto command = model::Command::rename(edit->target, *text);
        // Command::rename may yield another kind of command, which is not run; the edit closes all
        // the same.
        if (command.is<model::Command::RenameSession>() && !unchanged)
            (void)s.execute(std::move(command), window, cx);
    }
    back_to_composer(s, window, cx);
}

// New group

void Sidebar::open_new_group(Services& s, std::string session_id, ui::Window& window, RootCx& cx)
{
    m_row_menu.reset();
    // The target is the session that will move into the group, not the group itself. The field
    // ends as a rename does: submit and blur pass the text, cancel passes nullopt.
    m_new_group = make_field(
        std::move(session_id), {}, "Group name", s, window, cx,
        [this](Services& rs, TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (auto const* submit = std::get_if<TextFieldEvent::Submit>(&e.value))
                finish_new_group(rs, submit->text, w, c);
            else if (std::holds_alternative<TextFieldEvent::Cancel>(e.value))
                finish_new_group(rs, std::nullopt, w, c);
        },
        [this](Services& rs, std::string text, ui::Window& w, RootCx& c) {
            finish_new_group(rs, std::move(text), w, c);
        });
    window.refresh();
}

void Sidebar::finish_new_group(Services& s, std::optional<std::string> text, ui::Window& window, RootCx& cx)
{
    // As in finish_rename, emptying the member first lets only one of submit, cancel and blur take
    // effect.
    auto edit = std::exchange(m_new_group, std::nullopt);
    if (!edit)
        return;
    if (text) {
        auto name = std::string(model::trim(*text));
        // A blank name creates nothing but still closes the field. Otherwise both commands use the
        // trimmed name, " Work " becoming "Work", and the group is created before the session is
        // moved into it.
        if (!name.empty()) {
            (void)s.execute(model::Command::create_group(name), window, cx);
            (void)s.execute(model::Command::MoveToGroup { edit->target, name }, window, cx);
        }
    }
    // The row's field is gone: the keys go back to the window's root.
    window.focus(s.focus_handle());
    s.publish(window, cx);
}

// Folders

void Sidebar::open_folder(Services& s, ui::Window& window, RootCx& cx)
{
    // After the dialog has failed once, the typed field opens at once instead of asking again.
    if (m_picker_failed) {
        start_open_folder(s, window, cx);
        return;
    }
    auto handle = window.handle();
    // The lambda captures nothing and takes what it needs as parameters, because the coroutine
    // outlives this call: parameters are kept in its frame, while captures would die with the
    // lambda object. The window goes in as a handle and the root as a link, to be reached again
    // after the wait.
    auto pick = [](ui::App& app, RootLink link, ui::WindowHandle handle, Sidebar* sb) -> ui::Task<void> {
        // A named value: the compiler destroys a temporary inside a co_await twice.
        ui::PathPromptOptions const options {
            .files = false, .directories = true, .multiple = false, .prompt_label = "Open"
        };
        auto answer = co_await app.prompt_for_paths(options);
        (void)handle.update([&](ui::Window& w, ui::App& a) {
            (void)link.update(a, [&](Services& rs, RootCx& c) {
                // Only a choice or a failure acts; any other answer, or an empty list of paths,
                // leaves the sidebar as it was.
                if (auto const* chosen = std::get_if<ui::PathsChosen>(&answer)) {
                    if (!chosen->paths.empty())
                        sb->open_picked_folder(rs, chosen->paths.front(), w, c);
                } else if (std::holds_alternative<ui::PromptFailed>(answer)
                    || std::holds_alternative<ui::PromptDropped>(answer)) {
                    sb->m_picker_failed = true;
                    sb->start_open_folder(rs, w, c);
                    // The notice comes after start_open_folder, which either focuses the field
                    // already open or makes a new one without a notice.
                    if (sb->m_open_folder)
                        sb->m_open_folder->notice
                            = OpenFolder::Notice { "No folder dialog here: type a path", false };
                }
            });
        });
    };
    cx.spawn(pick(cx.app(), s.link(), handle, this)).detach();
}

void Sidebar::start_open_folder(Services& s, ui::Window& window, RootCx& cx)
{
    m_open = true;
    // An open field only regains focus, so a half-typed path is not replaced by the prefill.
    if (m_open_folder && m_open_folder->path) {
        window.focus(m_open_folder->path->field.read(cx.app()).focus_handle);
        return;
    }
    // The parent of the active folder, so that a sibling is a name away.
    std::string prefill;
    auto const& active = s.session_list().active_project();
    auto parent = std::filesystem::path(active).parent_path().string();
    // "/work/app" gives "/work/". For "/app" the parent "/" is stripped to nothing and the slash
    // added back, giving "/" and not "//". A bare root or no active folder leaves the prefill
    // empty.
    if (!active.empty() && std::filesystem::path(active).has_relative_path()) {
        while (!parent.empty() && (parent.back() == '/' || parent.back() == '\\'))
            parent.pop_back();
        prefill = parent + "/";
    }
    OpenFolder field;
    // No blur handler is passed, so this field stays open when focus leaves it, unlike the rename
    // and group fields.
    field.path = make_field({}, prefill, "/path/to/folder", s, window, cx,
        [this](Services& rs, TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (std::holds_alternative<TextFieldEvent::Changed>(e.value)) {
                // A notice concerns the path tried before, so the first change to the text removes
                // it.
                if (m_open_folder)
                    m_open_folder->notice.reset();
                w.refresh();
            } else if (auto const* submit = std::get_if<TextFieldEvent::Submit>(&e.value)) {
                // Blanks open nothing; the field stays for a path.
                auto typed = std::string(model::trim(submit->text));
                if (!typed.empty())
                    open_picked_folder(rs, std::move(typed), w, c);
            } else {
                m_open_folder.reset();
                w.focus(rs.focus_handle());
                rs.publish(w, c);
            }
        });
    // The field shows its text with the caret at the end, ready for a name.
    field.path->field.update(cx.app(), [](TextField& f, TextField::Cx&) { f.collapse_to(f.text().size()); });
    m_open_folder = std::move(field);
    window.refresh();
}

void Sidebar::open_picked_folder(Services& s, std::string text, ui::Window& window, RootCx&)
{
    // A folder picked in the dialog can arrive with no field open; then there is nothing to mark
    // busy.
    if (m_open_folder) {
        m_open_folder->busy = true;
        m_open_folder->notice.reset();
    }
    // The receiving end is dropped on return, so no answer is read here; folder_refused is what
    // puts a refusal into the field.
    auto [reply, rx] = reply_channel();
    s.open_project(std::move(text), std::move(reply), true);
    window.refresh();
}

bool Sidebar::folder_refused(std::string const& error)
{
    // False tells the caller that no field was open to show the error.
    if (!m_open_folder)
        return false;
    m_open_folder->notice = OpenFolder::Notice { error, true };
    // Clearing busy undoes what open_picked_folder set; the field and its text stay, so the path
    // can be corrected.
    m_open_folder->busy = false;
    return true;
}

}
