// Bodies of root operations whose owners land in the next steps: the worker jobs of sessions,
// transcripts and prompts (app/core/jobs*), and the composer and side-pane operations. Each is
// removed from here when its real body lands.

#include <app/core/root.hpp>

#include <ui/window.hpp>

void Root::refresh_sessions() { }
void Root::refresh_transcript() { }
void Root::refresh_split() { }
void Root::load_models() { }
void Root::load_catalog() { catalog_folder = model.active_project; }
void Root::load_mcp() { }
void Root::composer_changed() { }

std::optional<base::json::Value> Root::create_session_in(
    std::string, bool, std::optional<model::StartPrompt>, std::optional<Reply>)
{
    return err("starting sessions is not built yet");
}

std::optional<base::json::Value> Root::start_from_composer(Reply, ui::Window&, RootCx&)
{
    return err("starting sessions is not built yet");
}

std::optional<base::json::Value> Root::start_history_edit(model::Command, Reply)
{
    return err("forks and rewinds are not built yet");
}

void Root::started(std::string, model::StartPrompt, std::optional<Reply> reply, ui::Window&, RootCx&)
{
    answer(reply, err("starting sessions is not built yet"));
}

void Root::post_prompt(qvx_api::Client, std::string, std::string, std::vector<model::Attachment>, std::optional<Reply> reply)
{
    answer(reply, err("sending prompts is not built yet"));
}

void Root::attach_file(std::string, Reply reply) { answer(reply, err("attaching files is not built yet")); }

void Root::open_project(std::string, Reply reply, bool) { answer(reply, err("opening projects is not built yet")); }

void Root::forget_session(std::string const&, ui::Window&, RootCx&) { }

std::optional<std::string> Root::stop_task(std::string_view) { return "stopping background tasks is not built yet"; }

void Root::close_pane(ui::Window& window, RootCx& cx)
{
    base::json::Object args;
    args["pane"] = "none";
    (void)run(model::Command::parse("open_pane", args), window, cx);
    publish(window, cx);
}

void Root::open_folder(ui::Window& window, RootCx& cx) { show_toast("opening folders is not built yet", window, cx); }
