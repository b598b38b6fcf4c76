#pragma once

// Which session is active and its transcript as shown: the messages and their revision, the
// counts, the chapters, the scroll, and the split view's side session; every session's message
// infos and the prompts queued behind a running turn. The view model's operations (active.cpp,
// chapters.cpp, streaming.cpp) change it but for the split's docking, which the executor's split
// commands choose.

#include <app/model/by_session.hpp>
#include <app/model/transcript.hpp>

#include <api/message.hpp>

#include <base/badge.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace commands {
struct Exec;
}

namespace model {

struct Split {
    std::vector<std::string> session_ids; // [active, side] while both are there
    std::vector<Message> transcript; // the side session's messages
    std::optional<std::string> side_id;
    bool docked = false;
};

struct Chapter {
    std::string message_id;
    std::string title;
    bool operator==(Chapter const&) const = default;

    // The first non-blank line of the message's text, cut to 60 characters; else
    // "Prompt <number>".
    static std::string title_of(Message const&, std::uint64_t number);
};

struct Scroll {
    std::optional<std::string> message_id;
};

class ActiveSession {
public:
    // Which session is active: the switch and the removal alone change it.
    std::optional<std::string> const& active_session_id() const { return m_active_session_id; }
    std::vector<Message> const& transcript() const { return m_transcript; }
    // A new value at each change of the transcript, never one another view model had: what a
    // frame works out from the whole transcript is kept until it moves.
    std::uint64_t transcript_revision() const { return m_transcript_revision; }
    std::uint64_t message_count() const { return m_message_count; }
    std::uint64_t call_count() const { return m_call_count; }
    std::vector<Chapter> const& chapters() const { return m_chapters; }
    Scroll const& scroll() const { return m_scroll; }
    Split const& split() const { return m_split; }
    // A side session docked in the tasks pane (a subagent) or beside the conversation: the
    // executor's split commands choose.
    void set_split_docked(base::Badge<commands::Exec>, bool docked) { m_split.docked = docked; }
    BySession<std::vector<qvx_api::MessageInfo>> const& message_infos() const { return m_message_infos; }
    BySession<std::string> const& queued_after() const { return m_queued_after; }

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // whose operations load, stream, switch and split

    static std::uint64_t next_revision();

    std::optional<std::string> m_active_session_id;
    std::vector<Message> m_transcript;
    std::uint64_t m_transcript_revision = next_revision();
    std::uint64_t m_message_count = 0;
    std::uint64_t m_call_count = 0;
    std::vector<Chapter> m_chapters;
    Scroll m_scroll;
    Split m_split;
    BySession<std::vector<qvx_api::MessageInfo>> m_message_infos;
    BySession<std::string> m_queued_after;
};

}
