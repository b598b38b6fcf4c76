// How this copy is installed, the cache, the installers, the swap, the relaunch helper and the
// clean-up at start.

#include <app/update/install.hpp>
#include <app/update/version.hpp>

#include <base/program.hpp>
#include <base/result.hpp>
#include <base/spawn.hpp>
#include <base/text.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace update::install {

namespace {

    // Follows links and accepts any kind of file; a link to nothing counts as absent.
    bool has_metadata(fs::path const& p)
    {
        struct stat st { };
        return ::stat(p.c_str(), &st) == 0;
    }

    // Gives nothing where there is no folder above: "/" is its own parent, and a bare "app" has an
    // empty one.
    std::optional<fs::path> parent_of(fs::path const& p)
    {
        auto parent = p.parent_path();
        if (parent.empty() || parent == p)
            return std::nullopt;
        return parent;
    }

    // A child not waited for is still reaped, so that it leaves no zombie behind.
    void reap_later(pid_t pid)
    {
        std::thread([pid] { (void)base::wait_for(pid); }).detach();
    }

    // A variable set to the empty text counts as not set.
    std::optional<std::string> env_text(char const* name)
    {
        char const* v = std::getenv(name);
        if (!v || !*v)
            return std::nullopt;
        return std::string(v);
    }

}

// A link that can't be read is passed on as an error, which detect_at turns into a NotUpdatable
// with the reason.
Install Install::detect()
{
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return detect_at(std::unexpected(base::Error::from_code({}, ec)));
    return detect_at(exe);
}

// Sorts a copy by where its program lies, the packaged place first, then a folder holding "cli";
// what fits neither is NotUpdatable. The answer decides later whether clean_up has sibling folders
// to remove.
Install Install::detect_at(base::Expected<fs::path> const& reported, Places const& places)
{
    // Not a failure but this copy's state: the dialog shows the reason in place of the offer.
    if (!reported)
        return NotUpdatable { "Cannot tell where this app is: " + reported.error().text() };
    std::error_code ec;
    // Links are resolved first, so that a program started through a link is judged by its real
    // folder. If that fails, the reported path is used as it is.
    auto exe = fs::canonical(*reported, ec);
    if (ec)
        exe = *reported;
    auto folder = parent_of(exe);
    if (!folder)
        return NotUpdatable { "Cannot tell where this app is" };
    // Both must hold: the folder alone doesn't show that the package system put the program there.
    if (*folder == places.packaged_dir && has_metadata(places.package_list))
        return Packaged { exe };
    // The same mark is demanded of a new version in prepare_folder, so an updated copy is still
    // recognised here at its next start.
    if (has_metadata(*folder / "cli")) {
        auto parent = parent_of(*folder);
        if (!parent)
            return NotUpdatable { "Cannot tell where this app is" };
        // The parent must be writable because the new and old folders are made and renamed beside
        // this one; the folder itself because its contents are deleted after the swap.
        if (::access(parent->c_str(), W_OK) == 0 && ::access(folder->c_str(), W_OK) == 0)
            return Folder { *folder, exe };
        return NotUpdatable { "This copy is in " + parent->string()
            + ", which you can't change. Download the new version instead." };
    }
    return NotUpdatable { "This build isn't a packaged copy, so it can't update itself." };
}

// Only works out the path and creates nothing. XDG_CACHE_HOME wins over HOME, and with neither set
// there is no cache.
std::optional<fs::path> cache_dir()
{
    std::optional<fs::path> base;
    if (auto xdg = env_text("XDG_CACHE_HOME"))
        base = fs::path(*xdg);
    else if (auto home = env_text("HOME"))
        base = fs::path(*home) / ".cache";
    if (!base)
        return std::nullopt;
    return *base / "velquin-desktop" / "updates";
}

// Reduces a package name to one plain file name that can't lead out of its folder or be hidden.
// For example "../../a b.deb" first becomes "....ab.deb", then "ab.deb"; a name with nothing left
// becomes "update.bin".
std::string file_name(std::string_view package_name)
{
    std::string out;
    for (char c : package_name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (keep)
            out.push_back(c);
    }
    auto first = out.find_first_not_of('.');
    out = first == std::string::npos ? std::string() : out.substr(first);
    return out.empty() ? "update.bin" : out;
}

std::optional<Siblings> siblings(fs::path const& app)
{
    auto name_path = app.filename();
    auto parent = parent_of(app);
    if (!parent || name_path.empty() || name_path == "." || name_path == "..")
        return std::nullopt;
    auto name = base::text::lossy_utf8(name_path.native());
    return Siblings { *parent / ("." + name + ".update"), *parent / ("." + name + ".old"),
        *parent / ("." + name + ".unpack") };
}

// Takes the raw status of a wait, not an exit code: 256 gives "exit status: 1" and 9 gives
// "signal: 9 (SIGKILL)". A status that isn't an exit is read as a death by signal, so it must come
// from a child that has ended.
std::string status_words(int status)
{
    if (WIFEXITED(status))
        return "exit status: " + std::to_string(WEXITSTATUS(status));
    int sig = WTERMSIG(status);
    std::string out = "signal: " + std::to_string(sig);
    if (char const* abbrev = ::sigabbrev_np(sig))
        out += std::string(" (SIG") + abbrev + ")";
    return out;
}

// Takes an errno value; ENOENT gives "No such file or directory (os error 2)" as the cause after
// the step.
base::Error os_failure(std::string step, int error)
{
    return base::Error(base::kind_of(std::error_code(error, std::generic_category())), std::move(step),
        std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

// Waits for the program and returns its standard output. Only a normal exit with 0 is a success; a
// death by signal is a failure like any other exit code.
base::Expected<std::string> run(std::string const& program, std::vector<std::string> const& args)
{
    auto path = base::on_path(program);
    if (!path)
        return std::unexpected(os_failure("Cannot run " + program, ENOENT));
    std::vector<std::string> argv { program };
    argv.insert(argv.end(), args.begin(), args.end());
    // In a group of its own, and killed with us: an unpacking left running by a window killed
    // half way would go on filling the folder the next start removes.
    auto ran = base::run_captured(path->string(), argv, { .own_group = true, .die_with_parent = true });
    if (!ran)
        return std::unexpected(os_failure("Cannot run " + program, ran.error()));
    auto const& [status, out, err] = *ran;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        auto message = base::text::lossy_utf8(err);
        auto trimmed = std::string(base::text::trim(message));
        auto failed = program + " failed (" + status_words(status) + ")";
        // Its own words, when it said any, are the cause.
        if (trimmed.empty())
            return std::unexpected(base::Error(base::ErrorKind::other, {}, std::move(failed)));
        return std::unexpected(base::Error(base::ErrorKind::other, std::move(failed), std::move(trimmed)));
    }
    return base::text::lossy_utf8(out);
}

// A path that is absent or can't be examined gives success, so callers may use it without checking
// first. A link is removed itself and what it points to stays.
base::Expected<void> remove_all(fs::path const& path)
{
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec || st.type() == fs::file_type::not_found)
        return {};
    if (st.type() == fs::file_type::directory)
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
    if (ec)
        return std::unexpected(base::Error::from_code("Cannot remove " + path.string(), ec));
    return {};
}

namespace linux_ {

    // Blocks until the package tool ends, and returns a Relaunch only after its exit with 0. Exit
    // 126 is reported as cancelled; a tool that can't be started or exits with 127 leads on to the
    // opener; other endings are failures that name the package. Handing the package to the opener
    // is also returned as an error, because nothing here learns whether that installation happens,
    // so there must be no relaunch.
    base::Expected<Prepared> install_deb(fs::path const& exe, fs::path const& package, DebTools const& tools)
    {
        std::optional<fs::path> tool;
        for (auto const& candidate : tools.privilege) {
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) {
                tool = candidate;
                break;
            }
        }
        if (tool) {
            // The variable is set through env inside the command, so it reaches apt-get even when
            // the privilege tool clears the environment. It keeps package scripts from asking
            // questions nobody could answer.
            auto pid = base::spawn(tool->string(),
                { tool->string(), tools.env, "DEBIAN_FRONTEND=noninteractive", tools.apt_get, "install", "-y",
                    package.string() },
                { .out = base::Output::inherited(), .err = base::Output::inherited() });
            if (pid) {
                int status = base::wait_for(*pid);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    return Relaunch { exe };
                if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
                    return std::unexpected(
                        base::Error(base::ErrorKind::cancelled, {}, "Updating was cancelled"));
                if (!(WIFEXITED(status) && WEXITSTATUS(status) == 127))
                    return std::unexpected(base::Error(base::ErrorKind::other, {},
                        "Installing the update failed (" + status_words(status) + "); the package is in "
                            + package.string()));
            }
        }
        // No privilege tool, or one that could not run: the desktop's software installer.
        if (auto opener = base::on_path(tools.opener)) {
            if (auto pid = base::spawn(opener->string(), { tools.opener, package.string() })) {
                reap_later(*pid);
                return std::unexpected(base::Error(base::ErrorKind::other, {},
                    "The update was opened in your software installer; install it there"));
            }
        }
        return std::unexpected(
            base::Error(base::ErrorKind::not_found, "Install the update by hand", package.string()));
    }

    // Unpacks the archive beside the app, checks it and leaves it at the staging path; the running
    // app folder isn't touched until finish carries out the returned Swap.
    base::Expected<Prepared> prepare_folder(fs::path const& app, fs::path const& exe, fs::path const& archive)
    {
        auto places = siblings(app);
        if (!places)
            return std::unexpected(base::Error(base::ErrorKind::other, {}, "Cannot tell where this app is"));
        // Leftovers of an earlier try must go: a filled staging folder would make the rename below
        // fail, and an old unpack folder could offer a stale version as the candidate.
        TRY(install::remove_all(places->staging));
        TRY(install::remove_all(places->unpack));
        std::error_code ec;
        fs::create_directories(places->unpack, ec);
        if (ec)
            return std::unexpected(base::Error::from_code({}, ec));

        // The steps sit in a lambda so that each early return still passes the removal of the
        // unpack folder before the error goes to the caller.
        auto staged = [&]() -> base::Expected<void> {
            TRY(run("tar", { "-xzf", archive.string(), "-C", places->unpack.string() }));
            std::error_code lec;
            fs::directory_iterator it(places->unpack, lec);
            if (lec)
                return std::unexpected(base::Error::from_code({}, lec));
            std::optional<fs::path> candidate;
            // Takes the first folder it meets and passes over plain files. The order of a
            // directory isn't fixed, so the archive should hold a single top folder.
            for (; it != fs::directory_iterator(); it.increment(lec)) {
                if (lec)
                    break;
                std::error_code tec;
                if (fs::is_directory(it->path(), tec)) {
                    candidate = it->path();
                    break;
                }
            }
            if (!candidate)
                return std::unexpected(
                    base::Error(base::ErrorKind::damaged, {}, "The update holds no folder"));
            auto name = exe.filename();
            if (name.empty())
                return std::unexpected(base::Error(base::ErrorKind::other, {}, "Cannot tell the app's name"));
            // The program must keep its file name, because the relaunch uses the old path, and
            // "cli" must be there for detect_at. A check that fails with an error counts as a no.
            std::error_code fec, dec;
            if (!fs::is_regular_file(*candidate / name, fec) || !fs::is_directory(*candidate / "cli", dec))
                return std::unexpected(
                    base::Error(base::ErrorKind::damaged, {}, "The update is not this app"));
            // A rename in place of a copy means that the staging path holds either the whole
            // checked version or nothing.
            fs::rename(*candidate, places->staging, lec);
            if (lec)
                return std::unexpected(base::Error::from_code({}, lec));
            return {};
        }();
        (void)install::remove_all(places->unpack);
        TRY(std::move(staged));
        // The command is the old program's path; after the swap that same path leads to the new
        // version.
        return Swap { app, places->staging, places->old, { exe.string() } };
    }

}

// The old folder goes and the new version starts only once the old process has ended: one still
// running keeps its folder and is never joined by a second copy.
std::string_view const relaunch_script
    = "pid=$1; old=$2; rounds=$3; shift 3\n"
      "n=0\n"
      "while kill -0 \"$pid\" 2>/dev/null; do\n"
      "if [ \"$n\" -ge \"$rounds\" ]; then echo \"update: process $pid has not ended;"
      " the new version starts at the next launch\" >&2; exit 1; fi\n"
      "sleep 0.2; n=$((n + 1)); done\n"
      "if [ -n \"$old\" ]; then rm -rf \"$old\"; fi\n"
      "exec \"$@\" 2>/dev/null";

base::Expected<pid_t> relaunch_after(
    pid_t pid, std::optional<fs::path> const& old, std::vector<std::string> const& command, int rounds)
{
    // The "sh" after the script becomes $0, so the pid is $1, old is $2 and rounds is $3; the
    // shift leaves just the command in "$@". An empty old makes the script skip the removal.
    std::vector<std::string> args { "/bin/sh", "-c", std::string(relaunch_script), "sh", std::to_string(pid),
        old ? old->string() : std::string(), std::to_string(rounds) };
    args.insert(args.end(), command.begin(), command.end());
    // Its standard error is ours, for the line it gives up with; the new version's is the null device.
    auto started = base::spawn("/bin/sh", args, { .err = base::Output::inherited(), .own_group = true });
    if (!started)
        return std::unexpected(os_failure("Cannot start the update helper", started.error()));
    return *started;
}

// Carries out what was prepared and returns the helper's pid. A Relaunch only needs the helper; a
// Swap first puts the new folder in place. After a swap, -1 means that the new version is in place
// but no helper runs, so it will start only when the app is next launched.
base::Expected<pid_t> finish(Prepared const& prepared, pid_t running, std::function<void(int)> const& step)
{
    if (auto const* relaunch = std::get_if<Relaunch>(&prepared))
        return relaunch_after(running, std::nullopt, { relaunch->exe.string() });
    // Whatever isn't a Relaunch is taken for a Swap; a further alternative needs its own branch,
    // or std::get throws.
    auto const& swap = std::get<Swap>(prepared);
    // The steps are 0 before any change, 1 once the old path is free, 2 after the first move and 3
    // with the new version in place. At 2 the app folder is already the new one after an exchange,
    // but absent between the two renames.
    auto mark = [&](int n) {
        if (step)
            step(n);
    };
    struct stat st { };
    // Checked before anything moves, so a missing new version leaves the app as it was.
    if (::lstat(swap.staging.c_str(), &st) != 0)
        return std::unexpected(base::Error(
            base::ErrorKind::not_found, {}, "The new version is missing (" + swap.staging.string() + ")"));
    mark(0);
    // A filled folder left at the old path would make the rename onto it fail.
    TRY(install::remove_all(swap.old));
    mark(1);
    // One exchange puts the new folder in place: at no moment is there no application folder.
    if (::renameat2(AT_FDCWD, swap.staging.c_str(), AT_FDCWD, swap.app.c_str(), RENAME_EXCHANGE) == 0) {
        mark(2);
        // The old version now lies at the staging path; the next start removes it if this fails.
        (void)::rename(swap.staging.c_str(), swap.old.c_str());
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // A file system without the exchange: the two renames, the first undone if the second fails.
        if (::rename(swap.app.c_str(), swap.old.c_str()) != 0)
            return std::unexpected(os_failure("Cannot move " + swap.app.string() + " aside", errno));
        mark(2);
        if (::rename(swap.staging.c_str(), swap.app.c_str()) != 0) {
            // Saved first, because the rename that undoes the move may overwrite errno.
            int code = errno;
            (void)::rename(swap.old.c_str(), swap.app.c_str());
            return std::unexpected(os_failure("Cannot put the new version in place", code));
        }
    } else {
        // Nothing moved: the application folder could not be taken from its place.
        return std::unexpected(os_failure("Cannot move " + swap.app.string() + " aside", errno));
    }
    mark(3);
    auto helper = relaunch_after(running, swap.old, swap.command);
    // Not returned as an error, since the swap is done and a caller would take it for a failed
    // update.
    if (!helper) {
        std::fprintf(stderr, "update: cannot start the relaunch helper: %s\n", helper.error().text().c_str());
        return -1;
    }
    return *helper;
}

base::Expected<pid_t> finish(Prepared const& prepared, pid_t running)
{
    return finish(prepared, running, {});
}

// Removes cached downloads that are no longer needed and the work folders of a Folder copy. It
// belongs before any new prepare_folder, as a Swap still waiting would lose its staging folder.
// Failures are ignored, and what stays is tried again at the next call.
void clean_up(Install const& install, std::string_view running)
{
    if (auto cache = cache_dir()) {
        auto current = parse_version(running);
        std::error_code ec;
        fs::directory_iterator it(*cache, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            auto version = parse_version(base::text::lossy_utf8(it->path().filename().native()));
            // With 0.1.3 running, entries for 0.1.2 and 0.1.3 go and 0.1.4 stays for its install.
            // Names that aren't versions are left alone, and if the running version can't be
            // parsed nothing here is removed.
            if (current && version && *version <= *current)
                (void)install::remove_all(it->path());
        }
    }
    // Only a Folder copy is updated by a swap, so the other kinds have no siblings to remove.
    if (auto const* folder = std::get_if<Folder>(&install)) {
        if (auto places = siblings(folder->app)) {
            (void)install::remove_all(places->staging);
            (void)install::remove_all(places->old);
            // What an update killed while unpacking left.
            (void)install::remove_all(places->unpack);
        }
    }
}

}

namespace update {

void clean_up()
{
    install::clean_up(install::Install::detect(), running_version);
}

}
