#include <app/core/msg.hpp>

#include <array>
#include <string_view>

namespace {

// In the order of `Msg::Kind`.
constexpr std::array<std::string_view, std::variant_size_v<Msg::Kind>> names {
    "Rail",
    "MemoryHits",
    "MemoryForgot",
    "Compacted",
    "ServerReady",
    "ServerFailed",
    "Sessions",
    "SessionsListed",
    "Transcript",
    "TranscriptLoaded",
    "Event",
    "Renamed",
    "Deleted",
    "WorktreeMade",
    "Automation",
    "SessionMade",
    "BrowserTool",
    "Cdp",
    "CdpClosed",
    "MakeWeb",
    "PageShortcut",
    "Snapshot",
    "Permissions",
    "Questions",
    "Todos",
    "EngineBackgrounds",
    "EngineVersion",
    "PictureDecoded",
    "Backgrounded",
    "Stopped",
    "Providers",
    "Agents",
    "ModeFailed",
    "Forked",
    "Reverted",
    "ReplyFailed",
    "RetryFailed",
    "TaskOutput",
    "SubagentMessageFailed",
    "TerminalOutput",
    "Commands",
    "Started",
    "StartFailed",
    "SchedulePrompt",
    "Plugins",
    "PluginChanged",
    "Mcp",
    "McpChanged",
    "FileSuggestions",
    "CommandFailed",
    "Attached",
    "Diff",
    "HistoryResults",
    "ProjectOpened",
    "Remote",
    "ProviderAuth",
    "PromptRefused",
    "Update",
    "BrowserLoaded",
    "Git",
    "DictationStarted",
    "DictationText",
    "FileLoaded",
    "Web",
    "FileMedia",
    "Elements",
};

std::string_view string_member(base::json::Value const& v, std::string_view key)
{
    if (auto const* o = v.if_object())
        if (auto const* m = o->if_contains(key))
            if (auto const* s = m->if_string())
                return *s;
    return "?";
}

}

std::string label(Msg const& msg)
{
    std::string out(names[msg.kind.index()]);
    if (auto const* e = std::get_if<Msg::Event>(&msg.kind))
        (out += ' ') += string_member(e->event, "type");
    else if (auto const* c = std::get_if<Msg::Cdp>(&msg.kind))
        (out += ' ') += string_member(c->message, "method");
    else if (auto const* b = std::get_if<Msg::BrowserTool>(&msg.kind))
        (out += ' ') += b->name;
    return out;
}
