// Sessions and prompts: create, search, fork, rename, rewind, permission mode,
// compaction, slash commands, prompts and background tasks.

#include <api/client.hpp>
#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

namespace qvx_api {

namespace types = velquin::types;
using velquin::api::block_on;

namespace {

    // An application value's JSON form read as the SDK record that carries it in a request.
    template<class Sdk> Result<Sdk> as_sdk(base::json::Value const& value)
    {
        // A value the SDK record does not accept comes back as an Error, so callers that use TRY
        // stop before anything is sent.
        auto read = base::json::read<Sdk>(value);
        if (!read)
            return std::unexpected(error(std::move(read).error()));
        return std::move(*read);
    }

}

// An absent title leaves the key out of the body, while an empty one is sent as "title":"", so the
// two make different requests.
Result<Session> Client::create_session(std::optional<std::string> title) const
{
    types::SessionCreateBody body;
    body.title = std::move(title);
    return read<Session>(block_on(sdk(), sdk().client.session().create(body)));
}

// Archived sessions and session content are always included in the search, and an empty search
// text is still sent rather than dropped.
Result<std::vector<Session>> Client::search_sessions(std::string search, std::uint32_t limit) const
{
    types::SessionListQuery query;
    query.search = std::move(search);
    query.limit = limit;
    query.include_archived = true;
    query.search_content = true;
    return read<std::vector<Session>>(block_on(sdk(), sdk().client.session().list(query)));
}

// Without a message id the body is empty and the whole session is forked; with one, the fork goes
// up to that message.
Result<Session> Client::fork_session(std::string_view session_id, std::optional<std::string> message_id) const
{
    types::SessionForkBody body;
    body.message_id = std::move(message_id);
    return read<Session>(block_on(sdk(), sdk().client.session().fork(session_id, body)));
}

Result<Session> Client::update_session_title(std::string_view session_id, std::string title) const
{
    // The body type is shared with set_permission_mode. Only the title is set here, so a rename
    // does not carry a mode.
    types::SessionUpdateBody body;
    body.title = std::move(title);
    return read<Session>(block_on(sdk(), sdk().client.session().update(session_id, body)));
}

Result<Session> Client::set_permission_mode(std::string_view session_id, PermissionMode mode) const
{
    types::SessionUpdateBody body;
    // The mode crosses over as its JSON spelling, such as "dontAsk", read again as the SDK's type.
    // If that read fails, TRY returns here and no request goes out.
    body.permission_mode = TRY(as_sdk<types::PermissionMode>(base::json::to_value(mode)));
    return read<Session>(block_on(sdk(), sdk().client.session().update(session_id, body)));
}

Result<Session> Client::revert(
    std::string_view session_id, std::string message_id, std::optional<std::string> mode) const
{
    types::SessionRevertBody body;
    body.message_id = std::move(message_id);
    // Without a mode the key is left out of the body, which leaves the choice to the engine.
    if (mode)
        body.mode = types::SessionRevertMode::from_text(*mode);
    return read<Session>(block_on(sdk(), sdk().client.session().revert(session_id, body)));
}

Result<void> Client::compact_session(
    std::string_view session_id, std::string provider_id, std::string model_id) const
{
    types::SessionSummarizeBody body;
    body.provider_id = std::move(provider_id);
    body.model_id = std::move(model_id);
    // The engine's false is no failure here: the summary runs, or it says so in events. It may
    // answer only once the summary is written.
    auto unbounded = with_time_limit(std::nullopt);
    // The request and the wait must both use the unbounded client, since sdk() of this object
    // would bring its own time limit back. The client is a named local so that it outlives the
    // blocking call.
    return done(block_on(unbounded.sdk(), unbounded.sdk().client.session().summarize(session_id, body)));
}

Result<void> Client::session_command(std::string_view session_id, std::string_view command,
    std::string arguments, std::optional<std::string> model, std::optional<std::string> agent) const
{
    // Strips every leading slash, so "//review" becomes "review" and a lone "/" becomes an empty
    // command, which is still sent. Only the local view moves.
    while (command.starts_with('/'))
        command.remove_prefix(1);
    types::SessionCommandBody body;
    body.agent = std::move(agent);
    body.model = std::move(model);
    body.arguments = std::move(arguments);
    body.command = std::string(command);
    // A command runs a turn, and may answer only at its end.
    auto unbounded = with_time_limit(std::nullopt);
    return done(block_on(unbounded.sdk(), unbounded.sdk().client.session().command(session_id, body)));
}

Result<void> Client::prompt_with_extras(std::string_view session_id, std::string text,
    std::vector<FileAttachment> const& attachments, std::optional<ModelRef> const& model,
    std::optional<std::string> agent, PromptExtras const& extras) const
{
    types::SessionPromptBody body;
    // Keeps parts from ever being empty. Empty text is dropped when a file carries the prompt, but
    // with no file it still goes out as one text part.
    if (!text.empty() || attachments.empty()) {
        types::TextPartInput part;
        part.text = std::move(text);
        body.parts.emplace_back(std::move(part));
    }
    for (auto const& attachment : attachments) {
        // The name goes with the file even when empty, as the engine has always been sent it.
        types::FilePartInput file;
        file.mime = attachment.mime;
        file.filename = attachment.filename;
        file.url = attachment.url;
        body.parts.emplace_back(std::move(file));
    }
    if (model)
        body.model = TRY(as_sdk<types::ModelRef>(base::json::to_value(*model)));
    body.agent = std::move(agent);
    // With no tool choices the key is left out. A tool listed twice ends with its last value: bash
    // true, then bash false, is sent as false.
    if (auto tools = tools_object(extras))
        body.tools = TRY(as_sdk<base::json::OrderedMap<bool>>(base::json::Value(std::move(*tools))));
    body.system = extras.system;
    return done(block_on(sdk(), sdk().client.session().prompt_async(session_id, body)));
}

Result<void> Client::background_task(std::string_view session_id, std::string_view task_id) const
{
    // Both ids go into the path as single segments, like every other operation's ids.
    auto path = velquin::api::frame::fill_path("/session/{}/task/{}/background", { session_id, task_id });
    // An id that cannot be a path segment, such as "..", fails here, before a request exists.
    if (!path)
        return std::unexpected(error(std::move(path).error()));
    auto request
        = sdk().client.request(velquin::client::Method::post, *path, velquin::client::Directory::send);
    return done(velquin::client::send_blocking(sdk(), std::move(request)));
}

Result<std::string> Client::task_output(std::string_view session_id, std::string_view task_id) const
{
    types::SessionTaskOutputQuery query;
    query.limit = 65536;
    // Read as a plain JSON value, so a reply whose text is null still reads. Failed requests leave
    // through TRY and do not become empty output.
    auto output = TRY(read<base::json::Value>(
        block_on(sdk(), sdk().client.session().task_output(session_id, task_id, query))));
    // if_contains gives null for an absent key, so the pointer is tested before is_string. Absent,
    // null and non-string text all end as an empty string, which the caller cannot tell from a
    // task that wrote nothing.
    if (auto const* text = output.is_object() ? output.get_object().if_contains("text") : nullptr;
        text && text->is_string())
        return std::string(text->get_string());
    return std::string();
}

}
