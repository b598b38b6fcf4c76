#pragma once

// "schedules.json": reading the list at start-up, its text, and the saver thread that writes each
// newest list it is sent through a flushed temporary file and a rename.

#include <app/core/schedule.hpp>
#include <app/schedules/times.hpp>

#include <base/channel.hpp>
#include <base/error.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

using Lists = base::Sender<std::vector<Schedule>>;

// What start-up read, and where the saver may write: none when a file is there that could be
// neither read nor kept aside, so that it is never replaced by a list that never saw it.
struct Loaded {
    std::vector<Schedule> list;
    std::optional<std::filesystem::path> save_to;
};

// The list in the file at `path`: empty when it is missing or cannot exist (a file where one of
// its folders should be; the saves then fail and say so). A file that does not read is copied
// once to "schedules.json.bad" and told in one line on standard error; the list then starts empty.
// Only read: a cron schedule whose next run does not read is left without one, for
// `find_lost_runs` (list.hpp) off the UI thread.
Loaded load(std::filesystem::path const& path);

// The list from the file's text, or why it does not read.
base::Expected<std::vector<Schedule>> read_schedules(std::string_view text);
// The file's text: a two-space-indented array, one key a line, no newline at the end.
std::string write_schedules(std::vector<Schedule> const&);

// Writes the list whole to `path` through "schedules.json.tmp", flushed before the rename, its
// folder made first; the error is the system's text for the folder, and names the failed step
// after it.
base::Expected<void> save(std::vector<Schedule> const&, std::filesystem::path const& path);

using SaveFn
    = std::function<base::Expected<void>(std::vector<Schedule> const&, std::filesystem::path const&)>;

// Where the saver writes, and how it tells the window what it could not save.
struct SaverTarget {
    std::optional<std::filesystem::path> path {}; // "schedules.json"; none: lists are dropped
    // Why this window saves nothing to its folder (it could not be locked): each list received is
    // then told as not saved, and dropped.
    std::optional<std::string> read_only {};
    // Shows a line in the window: the first failed save after one that worked, and each list a
    // read-only window does not save.
    std::function<void(base::Error)> tell {};
};

// The saver's loop on the calling thread, until every sender is gone: each list received, the
// newest of those waiting, written to the target's path by `write` (`save` unless a test watches
// the writes). A failure is one line on standard error and the next list is tried again.
void run_saver(base::Receiver<std::vector<Schedule>>&, SaverTarget target, SaveFn const& write = {});
// The loop on a detached thread; its sending end. A thread that cannot start stops the start-up.
Lists spawn_saver(SaverTarget target);

}
