/*
 * Builds the application's records straight from the SDK's typed ones, field by field. The
 * functions share no state and each can be called alone; two private helpers carry over tool calls
 * and token counts. Each result should equal what reading the same SDK record's JSON gives, so
 * permission metadata has its whole floats turned into integers. A message that is neither a
 * user's nor an assistant's is read from its raw JSON instead, and that read can fail.
 */
#include <api/event.hpp>
#include <api/json.hpp>

#include <base/json/codec.hpp>

namespace qvx_api {

namespace {

    // The tool call a request names, carried as the JSON the application keeps and writes back.
    std::optional<base::json::Value> tool_of(std::optional<velquin::types::PermissionRequestTool> const& tool)
    {
        if (!tool)
            return std::nullopt;
        return base::json::to_value(*tool);
    }

    Tokens tokens_of(velquin::types::AssistantMessageTokens const& t)
    {
        return { t.input, t.output, t.reasoning, { t.cache.read, t.cache.write } };
    }

}

Session session_of(velquin::types::Session const& s)
{
    Session out;
    out.id = s.id;
    out.title = s.title;
    out.directory = s.directory;
    out.parent_id = s.parent_id;
    out.time = { s.time.created, s.time.updated };
    // The mode crosses over by its text, so the two mode types need not agree on their
    // enumerators. Without a mode the field keeps its default.
    if (s.permission_mode)
        out.permission_mode = PermissionMode::parse(s.permission_mode->text());
    if (s.revert)
        out.revert = SessionRevert { s.revert->message_id, s.revert->part_id };
    return out;
}

std::optional<MessageInfo> message_info_of(velquin::types::Message const& m)
{
    MessageInfo out;
    if (auto const* user = std::get_if<velquin::types::UserMessage>(&m)) {
        out.id = user->id;
        out.session_id = user->session_id;
        out.role = "user";
        out.model = ModelRef { user->model.provider_id, user->model.model_id };
        out.agent = user->agent;
    } else if (auto const* answer = std::get_if<velquin::types::AssistantMessage>(&m)) {
        out.id = answer->id;
        out.session_id = answer->session_id;
        out.role = "assistant";
        out.provider_id = answer->provider_id;
        out.model_id = answer->model_id;
        out.agent = answer->agent;
        out.cost = answer->cost;
        out.tokens = tokens_of(answer->tokens);
    } else {
        // std::get throws if the variant holds anything but Unknown here, so a further message
        // alternative in the SDK needs a branch of its own above.
        auto read = base::json::read<MessageInfo>(std::get<base::json::Unknown>(m).raw);
        if (!read)
            return std::nullopt;
        return std::move(*read);
    }
    return out;
}

PermissionRequest request_of(velquin::types::PermissionRequest const& r)
{
    PermissionRequest out;
    out.id = r.id;
    out.session_id = r.session_id;
    out.permission = r.permission;
    out.patterns = r.patterns;
    // Copied before the loop because whole rewrites in place and r is const. A limit of 3.0
    // becomes 3, also inside nested objects.
    out.metadata = r.metadata;
    // Whole numbers as the application's records hold them everywhere.
    for (auto& [key, value] : out.metadata.entries)
        json::whole(value);
    out.always = r.always;
    out.tool = tool_of(r.tool);
    return out;
}

QuestionRequest request_of(velquin::types::QuestionRequest const& r)
{
    QuestionRequest out;
    out.id = r.id;
    out.session_id = r.session_id;
    out.questions.reserve(r.questions.size());
    for (auto const& q : r.questions) {
        // A missing multiple counts as false. The options start empty and are appended in the
        // order given.
        QuestionInfo info { q.question, q.header, {}, q.multiple.value_or(false) };
        for (auto const& o : q.options)
            info.options.push_back({ o.label, o.description });
        out.questions.push_back(std::move(info));
    }
    out.tool = tool_of(r.tool);
    return out;
}

std::vector<Todo> todos_of(std::vector<velquin::types::Todo> const& list)
{
    std::vector<Todo> out;
    out.reserve(list.size());
    for (auto const& t : list)
        out.push_back({ t.id, t.content, t.status, t.priority });
    return out;
}

}
