#pragma once

// The system-facing half of the self-update: how this copy was installed, the cache the
// downloads go to, the download and its checks, the installers (a deb through the package
// manager, a tar.gz unpacked beside the application folder), the swap, the relaunch helper and
// the clean-up at start. Everything here but `finish` runs on worker threads.

#include <app/update/feed.hpp>

#include <base/error.hpp>

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace update::install {

namespace fs = std::filesystem;

struct Packaged {
    fs::path exe;
    bool operator==(Packaged const&) const = default;
};
struct Folder {
    fs::path app;
    fs::path exe;
    bool operator==(Folder const&) const = default;
};
struct NotUpdatable {
    std::string reason;
    bool operator==(NotUpdatable const&) const = default;
};

// Where the fixed paths of a packaged copy are; tests name folders of their own.
struct Places {
    fs::path packaged_dir = "/opt/velquin";
    fs::path package_list = "/var/lib/dpkg/info/velquin-desktop.list";
};

struct Install : std::variant<Packaged, Folder, NotUpdatable> {
    using variant::variant;
    // This process's executable, looked at where it lies.
    static Install detect();
    // The same for an executable path as the system reported it (or its failure).
    static Install detect_at(base::Expected<fs::path> const& exe, Places const& = {});
};

struct Relaunch {
    fs::path exe;
    bool operator==(Relaunch const&) const = default;
};
struct Swap {
    fs::path app;
    fs::path staging;
    fs::path old;
    std::vector<std::string> command;
    bool operator==(Swap const&) const = default;
};
using Prepared = std::variant<Relaunch, Swap>;

// The update cache: $XDG_CACHE_HOME, else $HOME/.cache, then velquin-desktop/updates.
std::optional<fs::path> cache_dir();
// A package name as a local file name: ASCII letters, digits, "-", "." and "_" kept, leading
// dots dropped, "update.bin" when nothing is left.
std::string file_name(std::string_view package_name);

// What a download needs; `progress` is told each new whole percent.
struct Download {
    feed::Package package;
    fs::path folder; // the version folder
    std::function<void(std::uint8_t)> progress;
};
// The verified package file, reused when one of the right size and digest is there. A status
// outside 2xx is `refused`, a body of another size or digest `damaged`, one cut short `lost`, a
// failed transfer of the kind the HTTP client tells, a file that cannot be written the system's.
base::Expected<fs::path> download(Download const&);

// The staging and old folders beside an application folder.
struct Siblings {
    fs::path staging;
    fs::path old;
    fs::path unpack;
};
std::optional<Siblings> siblings(fs::path const& app);

// A program found through PATH run to the end, in a process group of its own and killed when this
// process ends; its standard output, or why it failed (`not_found` when there is no such program).
base::Expected<std::string> run(std::string const& program, std::vector<std::string> const& args);
// A file, a link (not what it points to) or a whole tree; a missing path is no error.
base::Expected<void> remove_all(fs::path const&);
// "exit status: 2" or "signal: 9 (SIGKILL)".
std::string status_words(int wait_status);
// A system call's failure as this room shows it: "Permission denied (os error 13)", its kind the
// error number's.
base::Error os_failure(std::string step, int error);

// The programs the deb installer runs; tests name doubles of their own.
struct DebTools {
    std::vector<fs::path> privilege = { "/usr/bin/pkexec", "/bin/pkexec" };
    std::string env = "/usr/bin/env";
    std::string apt_get = "/usr/bin/apt-get";
    std::string opener = "xdg-open"; // through PATH
};

namespace linux_ {
    // The package manager's installation: `cancelled` when the user declined the privilege tool.
    base::Expected<Prepared> install_deb(fs::path const& exe, fs::path const& package, DebTools const& = {});
    // The archive unpacked into the staging folder: `damaged` when it holds no copy of this app.
    base::Expected<Prepared> prepare_folder(
        fs::path const& app, fs::path const& exe, fs::path const& archive);
}

// Puts the new version in place and starts the relaunch helper; the helper's process id (-1
// when a swapped-in folder's helper could not start: the new version runs at the next start).
base::Expected<pid_t> finish(Prepared const&, pid_t running);
// The same, telling `step` 0 to 3 before each move of a swap, for tests that stop it there.
base::Expected<pid_t> finish(Prepared const&, pid_t running, std::function<void(int)> const& step);
// Starts /bin/sh with the script that waits for `pid` to end, removes `old`, then runs `command`.
// When `pid` still runs after `rounds` checks 0.2 s apart (about 300 s), it gives up and says so
// on this process's standard error: the old folder stays, the new version starts at the next
// launch, and two copies never run at once.
base::Expected<pid_t> relaunch_after(pid_t pid, std::optional<fs::path> const& old,
    std::vector<std::string> const& command, int rounds = 1500);
// The relaunch helper's script.
extern std::string_view const relaunch_script;

// Downloads of versions not newer than the running one, and a folder copy's staging, old and
// unpacking folders; every failure ignored.
void clean_up(Install const&, std::string_view running_version);

}

namespace update {
// Detects the install and cleans up after it; the start-up thread's body.
void clean_up();
}
