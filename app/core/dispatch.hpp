#pragma once

// The message dispatcher's visitor: one handler per kind. Each answers whether the common ending
// publishes. The kinds of the engine connection, sessions, transcripts, events, requests and
// automation are handled in handle_msg.cpp; the feature kinds in feature_msgs.cpp.

#include <app/core/root.hpp>

struct Dispatch {
    Root& r;
    ui::Window& w;
    RootCx& cx;

    bool operator()(Msg::ServerReady&);
    bool operator()(Msg::ServerFailed&);
    bool operator()(Msg::Sessions&);
    bool operator()(Msg::SessionsListed&);
    bool operator()(Msg::SessionMade&);
    bool operator()(Msg::Renamed&);
    bool operator()(Msg::Deleted&);
    bool operator()(Msg::WorktreeMade&);
    bool operator()(Msg::Stopped&);
    bool operator()(Msg::Transcript&);
    bool operator()(Msg::TranscriptLoaded&);
    bool operator()(Msg::Event&);
    bool operator()(Msg::Permissions&);
    bool operator()(Msg::Questions&);
    bool operator()(Msg::Todos&);
    bool operator()(Msg::ReplyFailed&);
    bool operator()(Msg::EngineBackgrounds&);
    bool operator()(Msg::EngineVersion&);
    bool operator()(Msg::Providers&);
    bool operator()(Msg::Agents&);
    bool operator()(Msg::Commands&);
    bool operator()(Msg::ModeFailed&);
    bool operator()(Msg::RetryFailed&);
    bool operator()(Msg::SubagentMessageFailed&);
    bool operator()(Msg::CommandFailed&);
    bool operator()(Msg::Forked&);
    bool operator()(Msg::Reverted&);
    bool operator()(Msg::Started&);
    bool operator()(Msg::StartFailed&);
    bool operator()(Msg::SchedulePrompt&);
    bool operator()(Msg::PromptRefused&);
    bool operator()(Msg::Automation&);
    bool operator()(Msg::Snapshot&);
    bool operator()(Msg::Elements&);

    // feature_msgs.cpp
    bool operator()(Msg::Rail&);
    bool operator()(Msg::MemoryHits&);
    bool operator()(Msg::MemoryForgot&);
    bool operator()(Msg::Compacted&);
    bool operator()(Msg::Backgrounded&);
    bool operator()(Msg::TaskOutput&);
    bool operator()(Msg::TerminalOutput&);
    bool operator()(Msg::FileLoaded&);
    bool operator()(Msg::FileMedia&);
    bool operator()(Msg::PictureDecoded&);
    bool operator()(Msg::Diff&);
    bool operator()(Msg::Git&);
    bool operator()(Msg::FileSuggestions&);
    bool operator()(Msg::Attached&);
    bool operator()(Msg::Mcp&);
    bool operator()(Msg::McpChanged&);
    bool operator()(Msg::Plugins&);
    bool operator()(Msg::PluginChanged&);
    bool operator()(Msg::ProjectOpened&);
    bool operator()(Msg::HistoryResults&);
    bool operator()(Msg::Remote&);
    bool operator()(Msg::ProviderAuth&);
    bool operator()(Msg::Update&);
    bool operator()(Msg::DictationStarted&);
    bool operator()(Msg::DictationText&);
    bool operator()(Msg::BrowserTool&);
    bool operator()(Msg::BrowserLoaded&);
    bool operator()(Msg::Web&);
    bool operator()(Msg::Cdp&);
    bool operator()(Msg::CdpClosed&);
    bool operator()(Msg::MakeWeb&);
    bool operator()(Msg::PageShortcut&);
};

// The texts of features that are not built yet, for the errors that name them.
namespace missing {
inline constexpr char const* browser = "the built-in browser is not built yet";
inline constexpr char const* devtools = "the DevTools endpoint is not built yet";
inline constexpr char const* git = "the changes pane is not built yet";
inline constexpr char const* mcp = "MCP servers are not built yet";
inline constexpr char const* panes = "the side panes are not built yet";
inline constexpr char const* dictation = "dictation is not built yet";
inline constexpr char const* terminal = "the terminal is not built yet";
inline constexpr char const* update = "self-update is not built yet";
inline constexpr char const* remote = "remote control is not built yet";
inline constexpr char const* media = "media files are not built yet";
}
