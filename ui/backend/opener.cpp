/*
 * Hands a target to xdg-open in a child process and reports failure through the callback. A spawn
 * that fails calls it on the caller's thread before the function returns; an unsuccessful exit
 * calls it later from a detached thread, so the callback must cope with both. Success and an empty
 * target call nothing.
 */
#include <ui/backend/desktop.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace ui {

void open_with_desktop(std::string const& target, std::function<void(std::string)> failed)
{
    if (target.empty())
        return;
    // A target starting with "-" would be read as an option of the opener: make it a relative path.
    std::string arg = target.starts_with('-') ? "./" + target : target;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char const* argv[] = { "xdg-open", arg.c_str(), nullptr };
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc, not errno, goes to strerror below.
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "ui: could not start xdg-open for %s: %s\n", arg.c_str(), std::strerror(rc));
        if (failed)
            failed(std::string("xdg-open could not start (") + std::strerror(rc) + ")");
        return;
    }
    // Reaped off the UI thread, so opening never blocks it.
    std::thread([pid, arg, failed = std::move(failed)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        // This prints the raw wait status, while the callback gets the decoded one: an exit code
        // of 3 shows here as 768.
        std::fprintf(stderr, "ui: xdg-open could not open %s (status %d)\n", arg.c_str(), status);
        if (failed)
            failed(WIFEXITED(status) ? "xdg-open ended with status " + std::to_string(WEXITSTATUS(status))
                                     : std::string("xdg-open was stopped"));
    }).detach();
}

} // namespace ui
