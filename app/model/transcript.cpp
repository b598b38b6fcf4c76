// The transcript's readers: messages from the engine's JSON, each part through the SDK's typed
// record whether it was loaded or streamed, and the plain labels of parts.

#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/model/transcript.hpp>
#include <app/model/viewmodel.hpp>

#include <api/json.hpp>

#include <sdk/types/message.hpp>
#include <sdk/types/part.hpp>

#include <cmath>
#include <cstdio>

namespace model {

namespace {

    std::string text_at(base::json::Value const& v, std::string_view key)
    {
        return std::string(text_of(member(v, key)));
    }

    // Whole numbers as integers, as the application's records hold the engine's JSON.
    base::json::Value copy_of(velquin::types::JsonMap const& map)
    {
        auto v = base::json::to_value(map);
        qvx_api::json::whole(v);
        return v;
    }

    base::json::Value copy_of(std::optional<velquin::types::JsonMap> const& map)
    {
        return map ? copy_of(*map) : base::json::Value(nullptr);
    }

    // A message without its parts: the info's id, role and time. One the records refused is only
    // the JSON they kept, read leniently so the list still shows it where it was.
    Message head_of(velquin::types::Message const& info)
    {
        namespace types = velquin::types;
        Message m;
        if (auto const* user = std::get_if<types::UserMessage>(&info)) {
            m.id = user->id;
            m.role = "user";
            m.created = user->time.created;
        } else if (auto const* answer = std::get_if<types::AssistantMessage>(&info)) {
            m.id = answer->id;
            m.role = "assistant";
            m.created = answer->time.created;
        } else {
            auto const& raw = std::get<base::json::Unknown>(info).raw;
            m.id = text_at(raw, "id");
            m.role = text_at(raw, "role");
            m.created = base::json::number_of(pointer(raw, "/time/created")).value_or(0.0);
        }
        return m;
    }

    void read_state(ToolPart& t, velquin::types::ToolState const& state)
    {
        namespace types = velquin::types;
        if (auto const* p = std::get_if<types::ToolStatePending>(&state)) {
            t.status = "pending";
            t.input = copy_of(p->input);
            t.metadata = nullptr;
        } else if (auto const* r = std::get_if<types::ToolStateRunning>(&state)) {
            t.start = r->time.start;
            t.status = "running";
            t.title = r->title.value_or("");
            t.input = copy_of(r->input);
            t.metadata = copy_of(r->metadata);
        } else if (auto const* c = std::get_if<types::ToolStateCompleted>(&state)) {
            t.start = c->time.start;
            t.status = "completed";
            t.title = c->title;
            t.output = c->output;
            for (auto const& a : c->attachments.value_or(std::vector<types::FilePart> {}))
                if (image_format(a.mime))
                    if (auto bytes = data_url_bytes(a.url))
                        t.pictures.push_back(ToolImage::from_bytes(a.mime, std::move(*bytes)));
            t.input = copy_of(c->input);
            t.metadata = copy_of(c->metadata);
        } else if (auto const* e = std::get_if<types::ToolStateError>(&state)) {
            t.start = e->time.start;
            t.status = "error";
            t.output = e->error;
            t.input = copy_of(e->input);
            t.metadata = copy_of(e->metadata);
        } else {
            // A state the records cannot read: the call under the status the engine names, and
            // nothing of what the state may hold.
            t.status = std::string(types::status_name(state));
        }
    }

}

std::optional<Part> part(velquin::types::Part const& typed)
{
    namespace types = velquin::types;
    if (auto const* t = std::get_if<types::TextPart>(&typed)) {
        if (t->synthetic.value_or(false))
            return std::nullopt;
        return TextPart { t->text };
    }
    if (auto const* r = std::get_if<types::ReasoningPart>(&typed))
        return ReasoningPart { r->time.start, r->time.end, r->text };
    if (auto const* tool = std::get_if<types::ToolPart>(&typed)) {
        ToolPart t;
        t.tool = tool->tool;
        read_state(t, tool->state);
        return t;
    }
    if (auto const* file = std::get_if<types::FilePart>(&typed)) {
        FilePart f;
        f.mime = file->mime;
        f.url = file->url;
        f.filename = file->filename.value_or("");
        f.look = FileLook::of(f.mime, f.url);
        return f;
    }
    if (std::holds_alternative<types::StepStartPart>(typed)
        || std::holds_alternative<types::StepFinishPart>(typed))
        return std::nullopt;
    // A part the records cannot read keeps the kind it names and nothing of what it holds: a
    // text or a reasoning stays one, for its words may follow as deltas; a marker stays unshown;
    // any other is shown as a part of its kind. One that names no kind is no part.
    auto kind = types::type_name(typed);
    if (kind.empty() || kind == "step-start" || kind == "step-finish")
        return std::nullopt;
    if (kind == "text")
        return TextPart {};
    if (kind == "reasoning")
        return ReasoningPart {};
    return OtherPart { std::string(kind) };
}

std::vector<Message> messages_of(std::span<velquin::types::MessageWithParts const> list)
{
    std::vector<Message> out;
    out.reserve(list.size());
    for (auto const& element : list) {
        Message m = head_of(element.info);
        m.parts.reserve(element.parts.size());
        m.part_ids.reserve(element.parts.size());
        for (auto const& p : element.parts)
            if (auto read = part(p)) {
                m.part_ids.emplace_back(PartKeys(p).id.value_or(""));
                m.parts.push_back(std::move(*read));
            }
        out.push_back(std::move(m));
    }
    return out;
}

bool is_shell_call(ToolPart const& t)
{
    std::string_view name = t.tool;
    if (name == "call_tool") {
        auto inner = text_of(member(t.input, "name"));
        if (!inner.empty() && member(t.input, "arguments"))
            name = inner;
    }
    return name == "bash" || name == "repl" || name == "shell" || name == "bash-persistent";
}

std::string const* Part::text() const
{
    if (auto const* t = as<TextPart>())
        return &t->text;
    if (auto const* r = as<ReasoningPart>())
        return &r->text;
    return nullptr;
}

std::string Part::display() const
{
    if (auto const* t = as<TextPart>())
        return t->text;
    if (auto const* r = as<ReasoningPart>()) {
        std::string_view first = r->text;
        first = first.substr(0, first.find('\n'));
        if (first.ends_with('\r'))
            first.remove_suffix(1);
        return "Thinking: " + std::string(first);
    }
    if (auto const* tool = as<ToolPart>()) {
        auto line = "⚙ " + tool->tool + " · " + tool->status;
        if (!tool->title.empty())
            line += " · " + tool->title;
        return line;
    }
    if (auto const* f = as<FilePart>()) {
        auto const& name = f->filename.empty() ? f->mime : f->filename;
        return (f->mime.starts_with("image/") ? "🖼 " : "📄 ") + name;
    }
    return "[" + as<OtherPart>()->kind + "]";
}

std::string Part::thinking_label(bool live) const
{
    auto const* r = as<ReasoningPart>();
    if (!r || !r->start || !r->end)
        return live ? "Thinking" : "Thought";
    double seconds = std::max((*r->end - *r->start) / 1000.0, 0.0);
    if (!(seconds >= 0.95))
        return "Thought";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Thought for %.1fs", seconds);
    return buffer;
}

}
