#pragma once

// The settings saver: one long-lived thread that writes the newest snapshot it holds,
// so a burst of changes costs one write and the UI thread never waits for the disk.

#include <app/model/settings.hpp>

#include <base/channel.hpp>
#include <base/error.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace settings {

struct SaverTarget {
    std::optional<std::filesystem::path> path {}; // "settings.json"; none: snapshots are dropped
    // The file's text as start-up found it when a value in it fell back; written once to
    // "settings.json.bad" before the first save overwrites the file.
    std::optional<std::string> damaged_text {};
    // Why the file there could not be read at start-up: it is then never written, so that what
    // it holds is not replaced by a record that never saw it.
    std::optional<base::Error> unreadable {};
    // Why this window saves nothing to its folder (it could not be locked): each snapshot
    // received is then told as not saved, and dropped.
    std::optional<std::string> read_only {};
    // Shows a line in the window: that the file could not be read, the first failed save after
    // one that worked, each with the error's kind, and each change a read-only window drops.
    std::function<void(base::Error)> tell {};
};

using SaveFn = std::function<base::Expected<void>(Stored const&, std::filesystem::path const&)>;

// The saver's loop, on the calling thread, until every sender is gone and the queue is
// drained. `save` is settings::save unless a test watches the writes.
void run_settings_saver(base::Receiver<Stored>& snapshots, SaverTarget target, SaveFn const& save = {});

// Starts the loop on a detached thread; a thread that cannot start is told in one line
// on standard error and the snapshots are then dropped.
void spawn_settings_saver(base::Receiver<Stored> snapshots, SaverTarget target);

}
