// "schedules.json": its record table, reading, writing and the saver thread.

#include <app/schedules/file.hpp>
#include <app/schedules/list.hpp>

#include <base/file.hpp>
#include <base/json/record.hpp>
#include <base/result.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace schedule {

namespace stored {

    // One schedule as the file holds it; the times are read leniently after the table.
    struct Entry {
        std::string id;
        std::string at;
        std::string prompt;
        std::optional<std::string> project;
        std::optional<std::string> last_run;
        std::optional<std::string> next_run;
    };
    BASE_JSON_DECLARE(Entry);

    namespace json = base::json;
    BASE_JSON_RECORD(Entry, "ScheduleEntry", json::key("id", &Entry::id, json::required),
        json::key("at", &Entry::at, json::required), json::key("prompt", &Entry::prompt, json::required),
        json::key("project", &Entry::project, json::optional),
        json::key("lastRun", &Entry::last_run, json::optional_as_null),
        json::key("nextRun", &Entry::next_run, json::optional_as_null))

}

base::Expected<std::vector<Schedule>> read_schedules(std::string_view text)
{
    auto entries = base::json::read<std::vector<stored::Entry>>(text);
    if (!entries)
        return std::unexpected(entries.error().error());
    std::vector<Schedule> list;
    for (auto& e : *entries)
        list.push_back({ std::move(e.id), std::move(e.at), std::move(e.prompt), e.project.value_or(""),
            iso_opt(iso_opt(e.last_run)), iso_opt(iso_opt(e.next_run)) });
    return list;
}

std::string write_schedules(std::vector<Schedule> const& list)
{
    std::vector<stored::Entry> entries;
    entries.reserve(list.size());
    for (auto const& s : list)
        entries.push_back({ s.id, s.at, s.prompt, s.project, s.last_run, s.next_run });
    return base::json::pretty(base::json::to_text(entries));
}

Loaded load(std::filesystem::path const& path)
{
    auto bytes = base::read_regular(path);
    if (!bytes) {
        auto const& f = bytes.error();
        // A path that cannot exist (a file where a folder of it should be) holds nothing to keep:
        // the saves then fail and say so each time.
        if (f.kind == base::ReadFailure::Kind::open && (f.error == ENOENT || f.error == ENOTDIR))
            return { {}, path };
        std::string why = f.error ? std::strerror(f.error) : "not a regular file";
        std::fprintf(stderr, "schedules: cannot read %s: %s; it is left as it is and nothing is saved\n",
            path.c_str(), why.c_str());
        return { {}, std::nullopt };
    }
    auto list = read_schedules(*bytes);
    if (list)
        return { std::move(*list), path };
    // Kept under a name of its own: a copy kept from an earlier start stays.
    auto kept = base::keep_bad_copy(path, *bytes, 0600);
    if (!kept) {
        std::fprintf(stderr,
            "schedules: %s does not read (%s) and cannot be kept aside (%s); nothing is saved\n",
            path.c_str(), list.error().text().c_str(), kept.error().text().c_str());
        return { {}, std::nullopt };
    }
    std::fprintf(stderr, "schedules: %s does not read (%s); kept as %s, starting with no schedules\n",
        path.c_str(), list.error().text().c_str(), kept->c_str());
    return { {}, path };
}

base::Expected<void> save(std::vector<Schedule> const& list, std::filesystem::path const& path)
{
    // A link is followed and its target rewritten, as the settings file is.
    auto target = TRY(base::save_target(path));
    // The prompts and their projects are the user's alone, as the settings are; the folder a link
    // leads into is only made.
    if (auto folder = path.parent_path(); !folder.empty())
        if (auto made = base::private_folder(folder); !made)
            return std::unexpected(base::Error(made.error().kind(), {}, made.error().cause()));
    std::error_code ec;
    if (auto folder = target.parent_path(); !folder.empty())
        std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(base::Error::from_code({}, ec));
    return base::replace_file(target, write_schedules(list), 0600);
}

void run_saver(base::Receiver<std::vector<Schedule>>& lists, SaverTarget target, SaveFn const& write)
{
    auto show = [&](base::Error error) {
        if (target.tell)
            target.tell(std::move(error));
    };
    bool failing = false; // the last save failed, and the window was told
    while (auto list = lists.recv()) {
        // Only the newest list waiting is written.
        while (auto newer = lists.try_recv())
            list = std::move(newer);
        if (target.read_only) {
            show(base::Error(base::ErrorKind::other, {},
                "Read-only: the schedules are not saved (" + *target.read_only + ")"));
            continue;
        }
        if (!target.path)
            continue;
        auto const& path = *target.path;
        auto saved = write ? write(*list, path) : save(*list, path);
        if (saved) {
            failing = false;
            continue;
        }
        std::fprintf(stderr, "schedules: cannot save %s: %s\n", path.c_str(), saved.error().text().c_str());
        // Told once until a save works again: a full disk fails every change the same way.
        if (!failing)
            show(base::Error("Could not save the schedules to " + path.string(), std::move(saved).error()));
        failing = true;
    }
}

Lists spawn_saver(SaverTarget target)
{
    auto [tx, rx] = base::channel<std::vector<Schedule>>();
    try {
        std::thread([rx = std::move(rx), target = std::move(target)]() mutable {
            run_saver(rx, std::move(target));
        }).detach();
    } catch (std::system_error const& e) {
        std::fprintf(stderr, "schedules: cannot start the saver: %s\n", e.what());
        std::exit(1);
    }
    return std::move(tx);
}

}
