#pragma once

// The session rail beside the conversation: what it loads for the project folder (app/core/rail_info.hpp,
// its own and read by the memory panel through the services), the compaction of the active session,
// and its view.

#include <app/core/rail_info.hpp>
#include <app/core/services.hpp>

#include <api/client.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class Window;
}
namespace views {
struct Frame;
}

namespace rail {

// What the rail shows that the regions around it keep, handed by the view that places it: the
// handle on its edge, whether the view model's git status is the project folder's, and the files
// the session's turns created, in the order they first appear.
struct Around {
    ui::AnyElement edge;
    bool git_current = false;
    std::vector<std::string> created;
};

class Rail {
public:
    // The publish step: a load for the project folder starts while the rail is shown and none
    // was started for that folder; true when one started.
    bool publish(Services&);
    // A load's answer, kept only when it is the folder's of the last load started.
    void loaded(Services&, RailInfo);
    // The last accepted load.
    std::optional<RailInfo> const& info() const { return m_info; }
    // The memory changed: the next publish loads again, and an answer in flight is dropped.
    void reload() { m_reload = true; }
    // Starts compacting the active session, or says why not; its answer ends the mark and is told
    // in a toast.
    std::optional<std::string> compact(Services&);
    void compacted(
        Services&, std::string const& session_id, std::optional<base::Error> error, ui::Window&, RootCx&);

    // The folder of the last load started, and the session being compacted.
    std::optional<std::string> const& loading_folder() const { return m_folder; }
    std::optional<std::string> const& compacting() const { return m_compacting; }
    // The Context section shown or hidden.
    bool context_open() const { return m_context_open; }
    void set_context_open(bool open) { m_context_open = open; }

    // The rail's column, drawn while it is on.
    ui::AnyElement render(views::Frame&, Around);

private:
    friend struct Testing;

    ui::AnyElement context(views::Frame&);

    std::optional<RailInfo> m_info;
    bool m_reload = false;
    std::optional<std::string> m_folder; // absent asks for a load
    std::optional<std::string> m_compacting;
    bool m_context_open = false;
};

// Blocking, on a worker thread; every failure is folded into the result.
RailInfo load(qvx_api::Client const&, std::string folder);

AutoCompact auto_compact_of(base::json::Value const& config);
MemoryInfo memory_of(base::json::Value const& overview);
// The first instruction file that is a regular file in the folder.
std::optional<std::string> instructions_in(std::string_view folder);

// Equal as paths: the same bytes, or the same components one by one.
bool same_path(std::string_view a, std::string_view b);

}
