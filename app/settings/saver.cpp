/*
 * Takes settings snapshots from a channel and writes the newest to disk, normally on a detached
 * thread. Each snapshot passes the same checks in order: a read-only window reports and drops it,
 * a missing path or unreadable file drops it, and damaged text is set aside before the first save.
 * The loop owns its target and changes it as it goes, and it ends when the channel does.
 */
#include <app/settings/file.hpp>
#include <app/settings/saver.hpp>

#include <base/file.hpp>

#include <cstdio>
#include <exception>
#include <thread>

namespace settings {

namespace {

    // Before the damaged file is first overwritten, its text goes aside, under a name of its own
    // beside any kept before; whether that works or not, it is tried once.
    void keep_damaged(std::filesystem::path const& path, std::string const& text)
    {
        if (auto kept = base::keep_bad_copy(path, text, 0600))
            std::fprintf(stderr,
                "settings: %s held values that could not be read; its old text is kept in %s\n", path.c_str(),
                kept->c_str());
        else
            std::fprintf(stderr, "settings: cannot keep the unreadable %s: %s\n", path.c_str(),
                kept.error().text().c_str());
    }

}

void run_settings_saver(base::Receiver<Stored>& snapshots, SaverTarget target, SaveFn const& save)
{
    auto show = [&](base::Error error) {
        if (target.tell)
            target.tell(std::move(error));
    };
    // Told before the first receive, so the window learns of it even if no setting is ever
    // changed.
    if (target.path && target.unreadable) {
        std::fprintf(stderr, "settings: cannot read %s: %s; nothing is saved to it\n", target.path->c_str(),
            target.unreadable->text().c_str());
        show(base::Error(target.unreadable->kind(), {},
            "Could not read the settings in " + target.path->string() + " (" + target.unreadable->text()
                + "); changes are not saved, and the file is left as it is"));
    }
    bool failing = false; // the last save failed, and the window was told
    while (auto snapshot = snapshots.recv()) {
        // Empties the queue and keeps the last: if 1 to 10 arrive while 0 is being written, only
        // 10 is written next.
        while (auto newer = snapshots.try_recv())
            snapshot = std::move(newer);
        if (target.read_only) {
            show(base::Error(base::ErrorKind::other, {},
                "Read-only: the settings are not saved (" + *target.read_only + ")"));
            continue;
        }
        // Keeps receiving instead of returning, so later snapshots are still taken off the queue.
        if (!target.path || target.unreadable)
            continue;
        if (target.damaged_text) {
            keep_damaged(*target.path, *target.damaged_text);
            target.damaged_text.reset();
        }
        auto saved = save ? save(*snapshot, *target.path) : settings::save(*snapshot, *target.path);
        if (saved) {
            failing = false;
            continue;
        }
        // Told with the file the save meant to replace: a link's target, not the link.
        auto file = save_target(*target.path);
        auto where = (file ? *file : *target.path).string();
        std::fprintf(stderr, "settings: cannot save %s: %s\n", where.c_str(), saved.error().text().c_str());
        // Standard error gets every failure, the window only the first of a run: fail, fail,
        // success, fail prints three lines and shows two messages.
        if (!failing)
            show(base::Error(file ? "Could not save the settings to " + where : "Could not save the settings",
                std::move(saved).error()));
        failing = true;
    }
}

void spawn_settings_saver(base::Receiver<Stored> snapshots, SaverTarget target)
{
    // Starting a thread can throw; caught here, the failure costs the saving of settings but does
    // not reach the caller.
    try {
        std::thread([snapshots = std::move(snapshots), target = std::move(target)]() mutable {
            run_settings_saver(snapshots, std::move(target));
        }).detach();
    } catch (std::exception const& e) {
        std::fprintf(stderr, "settings: cannot start the settings saver: %s\n", e.what());
    }
}

}
