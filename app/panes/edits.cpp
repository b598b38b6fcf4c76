// The session list's in-place edits and folders: the rename and new-group fields of a row, the
// inline open-folder field, the system's folder dialog, and what the window does once a folder
// the user picked is open.

#include <app/model/folders.hpp>
#include <app/model/text.hpp>
#include <app/shell/root.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <filesystem>

namespace {

using text_field::TextField;
using text_field::TextFieldEvent;

// A single-line field with its events (and, when asked, its losing focus) sent to the root.
Editing make_field(std::string target, std::string text, std::string placeholder, ui::Window& window,
    RootCx& cx, std::function<void(Root&, TextFieldEvent const&, ui::Window&, RootCx&)> on_event,
    std::function<void(Root&, std::string, ui::Window&, RootCx&)> on_blur = {})
{
    // Builds the field, subscribes to it and focuses it. The subscriptions are stored in the
    // returned Editing beside the field they listen to, so the caller has to keep that value for
    // as long as the edit lasts.
    auto field = cx.app().new_entity<TextField>([&](TextField::Cx& fcx) {
        auto f = TextField::new_(fcx, std::move(text));
        f.placeholder = std::move(placeholder);
        return f;
    });
    Editing edit { std::move(target), field, {} };
    // The listeners reach the root through a weak reference, so an open field does not keep the
    // root alive.
    auto weak = cx.weak_entity();
    edit.subscriptions.push_back(cx.app().subscribe<TextField, TextFieldEvent>(
        field, [weak, on_event](ui::Entity<TextField>&, TextFieldEvent const& e, ui::App& app) {
            // The root's handlers need a window; an event that comes while the app has none is
            // dropped.
            auto* w = app.window();
            if (!w)
                return;
            (void)weak.update(app, [&](Root& r, RootCx& rcx) { on_event(r, e, *w, rcx); });
        }));
    // Rename and new group pass a blur handler and so finish when the focus leaves. The
    // open-folder field passes none and stays open.
    if (on_blur) {
        auto handle = field.read(cx.app()).focus_handle;
        edit.subscriptions.push_back(
            window.on_focus_out(handle, [weak, field, on_blur](ui::Window& w, ui::App& app) {
                // The text is copied out before the root is updated, so on_blur gets what was
                // typed even if it discards the edit.
                auto text = field.read(app).text;
                (void)weak.update(app, [&](Root& r, RootCx& rcx) { on_blur(r, text, w, rcx); });
            }));
    }
    // The focus comes last, when the listeners are already in place.
    window.focus(field.read(cx.app()).focus_handle);
    return edit;
}

void back_to_composer(Root& r, ui::Window& window, RootCx& cx)
{
    // The flag is set before publishing, so that the publish already sees the wish for focus.
    r.focus_composer = true;
    r.publish(window, cx);
}

}

// Rename

void Root::start_rename(std::string_view session_id, ui::Window& window, RootCx& cx)
{
    // An id without a row starts no edit and leaves an open delete confirmation as it is.
    auto const* row = model.row(session_id);
    if (!row)
        return;
    delete_confirm.reset();
    // Submitting and losing the focus both save the text, and cancelling passes no text. Other
    // events, such as a change of the text, need nothing here.
    rename = make_field(
        row->id, row->title, {}, window, cx,
        [](Root& r, TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (auto const* submit = std::get_if<TextFieldEvent::Submit>(&e.value))
                r.finish_rename(submit->text, w, c);
            else if (std::holds_alternative<TextFieldEvent::Cancel>(e.value))
                r.finish_rename(std::nullopt, w, c);
        },
        [](Root& r, std::string text, ui::Window& w, RootCx& c) { r.finish_rename(std::move(text), w, c); });
    window.refresh();
}

void Root::finish_rename(std::optional<std::string> text, ui::Window& window, RootCx& cx)
{
    // The edit is taken out before anything else. Finishing sends the focus to the composer, and
    // the field's blur may then call this again; that second call finds no edit and stops, so one
    // rename is not sent twice.
    auto edit = std::exchange(rename, std::nullopt);
    if (!edit)
        return;
    if (text) {
        auto const* row = model.row(edit->target);
        // Blanks at the ends do not count: "Plan" edited to " Plan " sends nothing. If the row has
        // gone meanwhile there is nothing to compare with, and the text counts as changed.
        bool unchanged = row && model::trim(row->title) == model::trim(*text);
        auto command = model::Command::rename(edit->target, *text);
        // Command::rename may give back something other than a RenameSession for a text; only a
        // real rename is executed.
        if (command.is<model::Command::RenameSession>() && !unchanged)
            (void)execute(std::move(command), window, cx);
    }
    back_to_composer(*this, window, cx);
}

// New group

void Root::open_new_group(std::string session_id, ui::Window& window, RootCx& cx)
{
    row_menu.reset();
    // The session's id is kept as the edit's target, so that finish_new_group knows what to move
    // into the group once it has a name.
    new_group = make_field(
        std::move(session_id), {}, "Group name", window, cx,
        [](Root& r, TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (auto const* submit = std::get_if<TextFieldEvent::Submit>(&e.value))
                r.finish_new_group(submit->text, w, c);
            else if (std::holds_alternative<TextFieldEvent::Cancel>(e.value))
                r.finish_new_group(std::nullopt, w, c);
        },
        [](Root& r, std::string text, ui::Window& w, RootCx& c) {
            r.finish_new_group(std::move(text), w, c);
        });
    window.refresh();
}

void Root::finish_new_group(std::optional<std::string> text, ui::Window& window, RootCx& cx)
{
    // Taken out first for the same reason as in finish_rename: a blur after the submit must not
    // create the group again.
    auto edit = std::exchange(new_group, std::nullopt);
    if (!edit)
        return;
    if (text) {
        auto name = std::string(model::trim(*text));
        // A blank name creates nothing and only closes the field. Otherwise the group is created
        // before the move, because the move refers to it by name.
        if (!name.empty()) {
            (void)execute(model::Command::create_group(name), window, cx);
            (void)execute(model::Command::MoveToGroup { edit->target, name }, window, cx);
        }
    }
    back_to_composer(*this, window, cx);
}

// Folders

void Root::open_folder(ui::Window& window, RootCx& cx)
{
    // Once the system dialog has failed, later requests go straight to the inline field instead of
    // trying it again.
    if (folder_picker_failed) {
        start_open_folder(window, cx);
        return;
    }
    auto weak = cx.weak_entity();
    auto handle = window.handle();
    // The references are passed as parameters, not captured: a coroutine keeps its parameters in
    // its own frame, while captures would live in this local lambda, which is gone before the
    // dialog is answered.
    auto pick = [](ui::App& app, RootRef weak, ui::WindowHandle handle) -> ui::Task<void> {
        // A named value: the compiler destroys a temporary inside a co_await twice.
        ui::PathPromptOptions const options {
            .files = false, .directories = true, .multiple = false, .prompt_label = "Open"
        };
        // The answer comes later, when the window or the root may have closed; both are therefore
        // reached again through the handle and the weak reference.
        auto answer = co_await app.prompt_for_paths(options);
        (void)handle.update([&](ui::Window& w, ui::App& a) {
            (void)weak.update(a, [&](Root& r, RootCx& c) {
                // A choice without paths opens nothing. An answer that is neither a choice nor a
                // failure changes nothing, so the inline field does not appear then.
                if (auto const* chosen = std::get_if<ui::PathsChosen>(&answer)) {
                    if (!chosen->paths.empty())
                        r.open_picked_folder(chosen->paths.front(), w, c);
                } else if (std::holds_alternative<ui::PromptFailed>(answer)
                    || std::holds_alternative<ui::PromptDropped>(answer)) {
                    // The field must be started before the notice is set, since the notice is
                    // stored in it.
                    r.folder_picker_failed = true;
                    r.start_open_folder(w, c);
                    if (r.open_folder_field)
                        r.open_folder_field->notice
                            = OpenFolder::Notice { "No folder dialog here: type a path", false };
                }
            });
        });
    };
    // Detached so that the task goes on after this method returns.
    cx.spawn(pick(cx.app(), std::move(weak), handle)).detach();
}

void Root::start_open_folder(ui::Window& window, RootCx& cx)
{
    sidebar_open = true;
    // A second request only focuses the field that is already open and keeps the text typed so
    // far.
    if (open_folder_field && open_folder_field->path) {
        window.focus(open_folder_field->path->field.read(cx.app()).focus_handle);
        return;
    }
    // The parent of the active folder, so that a sibling is a name away.
    std::string prefill;
    auto parent = std::filesystem::path(model.active_project).parent_path().string();
    if (!model.active_project.empty() && std::filesystem::path(model.active_project).has_relative_path()) {
        // Trailing separators are cut so that exactly one is added back: "/home/me/app" gives
        // "/home/me/", and "/app", whose parent is "/", gives "/" and not "//". A bare root has no
        // relative part and leaves the field empty.
        while (!parent.empty() && (parent.back() == '/' || parent.back() == '\\'))
            parent.pop_back();
        prefill = parent + "/";
    }
    OpenFolder field;
    field.path = make_field({}, prefill, "/path/to/folder", window, cx,
        [](Root& r, TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (std::holds_alternative<TextFieldEvent::Changed>(e.value)) {
                // An edit clears the notice, as it spoke of the earlier text.
                if (r.open_folder_field)
                    r.open_folder_field->notice.reset();
                w.refresh();
            } else if (auto const* submit = std::get_if<TextFieldEvent::Submit>(&e.value)) {
                // Blanks open nothing; the field stays for a path.
                auto typed = std::string(model::trim(submit->text));
                if (!typed.empty())
                    r.open_picked_folder(std::move(typed), w, c);
            } else {
                // Cancelling drops the field first, then gives the focus to the root and not to
                // the composer, as the other two edits do.
                r.open_folder_field.reset();
                w.focus(r.focus_handle);
                r.publish(w, c);
            }
        });
    // The field shows its text with the caret at the end, ready for a name.
    field.path->field.update(cx.app(), [](TextField& f, TextField::Cx&) { f.collapse_to(f.text.size()); });
    // Stored only when the field is complete with its caret placed; an entry without a field is
    // replaced here.
    open_folder_field = std::move(field);
    window.refresh();
}

void Root::open_picked_folder(std::string text, ui::Window& window, RootCx&)
{
    // A folder picked in the system dialog can arrive with no inline field open, so there may be
    // nothing to mark as busy.
    if (open_folder_field) {
        open_folder_field->busy = true;
        open_folder_field->notice.reset();
    }
    auto [reply, rx] = reply_channel();
    open_project(std::move(text), std::move(reply), true);
    window.refresh();
}

void Root::folder_picked(std::string const& folder, ui::Window& window, RootCx& cx)
{
    open_folder_field.reset();
    // The session view is left, and the requests loaded again, only if the model reports that it
    // left a session outside the new folder; otherwise the view stays.
    if (model.leave_session_outside(folder)) {
        leave_session_view();
        load_requests();
    }
    focus_composer = true;
    show_toast("Working in " + model::folder_name(folder), window, cx);
}
