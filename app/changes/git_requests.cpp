// Git requests of the root: started on one worker thread each, numbered, and applied on the UI
// thread only while they still describe the current folder; the commit from the git box.

#include <app/changes/fields.hpp>
#include <app/changes/git.hpp>
#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <filesystem>

namespace {

// Paths compared component by component, so that "a/b/" and "a/b" are one folder.
bool same_folder(std::string_view a, std::string_view b)
{
    auto normal = [](std::string_view p) { return (std::filesystem::path(p) / "").lexically_normal(); };
    return normal(a) == normal(b);
}

}

bool Root::git_folder_current() const
{
    return git.folder && same_folder(*git.folder, project_dir());
}

std::optional<std::string> Root::start_git(git::GitOp op, std::optional<Reply> reply)
{
    if (op.kind == git::Kind::refresh) {
        bool in_flight = git.running || git.answered < git.requested;
        // The request in flight brings this folder's status.
        if (in_flight && git_folder_current())
            return std::nullopt;
    } else if (git.running) {
        return std::string("a git command is still running");
    } else {
        git.running = op;
    }
    if (!tx) {
        git.running.reset();
        return std::string(no_thread_text);
    }
    auto request = ++git.requested;
    auto folder = project_dir();
    // The status shown so far is another folder's: nothing is shown until this one's arrives.
    if (git.folder && !same_folder(*git.folder, folder) && model.git) {
        model.git.reset();
        snapshot_stale = true;
    }
    git.folder = folder;
    bool started = spawn_detached([t = *tx, folder, op, request, reply]() mutable {
        t.send(Msg::Git { std::make_shared<git::Done>(
            git::run(std::move(folder), std::move(op), request, std::move(reply))) });
    });
    if (started)
        return std::nullopt;
    // Nothing will answer this request: count it as answered.
    git.answered = std::max(git.answered, request);
    if (op.kind != git::Kind::refresh)
        git.running.reset();
    answer(reply, err(no_thread_text));
    return std::string(no_thread_text);
}

void Root::refresh_git_when_moved()
{
    if (!git_folder_current())
        (void)start_git({ git::Kind::refresh, {} }, std::nullopt);
}

void Root::git_done(git::Done done, ui::Window& window, RootCx& cx)
{
    if (done.op.kind != git::Kind::refresh)
        git.running.reset();
    if (done.request > git.answered && git.folder && same_folder(*git.folder, done.folder)) {
        model.git = std::move(done.state);
        snapshot_stale = true;
    }
    git.answered = std::max(git.answered, done.request);
    base::json::Value reply_value;
    if (done.error) {
        show_toast(git::short_error(*done.error), window, cx);
        reply_value = err(*done.error);
    } else {
        if (done.op.kind == git::Kind::commit) {
            show_toast("Changes committed", window, cx);
            if (git.commit_message)
                git.commit_message->field.update(
                    cx.app(), [](text_field::TextField& f, text_field::TextField::Cx& c) {
                        f.set_text("", c);
                        f.history = {};
                    });
        } else if (done.op.kind == git::Kind::push) {
            show_toast("Pushed", window, cx);
        }
        if (done.op.kind != git::Kind::refresh && model.active_session_id)
            model.stale_diffs.insert(*model.active_session_id);
        reply_value = ok();
    }
    publish(window, cx);
    answer(done.reply, std::move(reply_value));
}

void Root::commit_from_bar(std::string message, ui::Window& window, RootCx& cx)
{
    auto trimmed = std::string(base::text::trim(message));
    if (!model.git || !model.git->dirty || trimmed.empty() || git.running)
        return;
    (void)execute(model::Command::GitCommit { std::move(trimmed) }, window, cx);
    publish(window, cx);
}

void Root::ensure_commit_message(ui::Window& window, RootCx& cx)
{
    if (git.commit_message)
        return;
    git.commit_message = changes::single_line_field(
        "Commit message",
        [](Root& r, text_field::TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&e.value))
                r.commit_from_bar(submit->text, w, c);
            else if (std::holds_alternative<text_field::TextFieldEvent::Changed>(e.value))
                w.refresh();
        },
        window, cx);
}
