#pragma once

// The git program run for the changes pane and the rail: the status of a folder, commit and push,
// the short form of git's errors, and the removal of a session's worktree. Everything here blocks
// and runs on worker threads only.

#include <app/core/reply.hpp>
#include <app/model/git.hpp>
#include <app/model/settings.hpp>

#include <base/error.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git {

enum class Kind : std::uint8_t { refresh, commit, push };

// The operation of one request; a commit carries its message.
struct GitOp {
    Kind kind = Kind::refresh;
    std::string message;
    bool operator==(GitOp const&) const = default;
};

// A finished request, moved to the UI thread inside `Msg::Git`.
struct Done {
    std::optional<Reply> reply;
    std::string folder;
    GitOp op;
    std::uint64_t request = 0;
    std::optional<base::Error> error;
    std::optional<GitState> state;
};

// Runs git (found in PATH's absolute entries) with the arguments in the folder, without a shell,
// in a session of its own, with an empty standard input and GIT_TERMINAL_PROMPT=0; its standard
// output; a failed run is refused with git's own words, git that does not start its system error.
base::Expected<std::string> git(std::string const& folder, std::vector<std::string> args);

// The first non-blank line, trimmed, without a leading "fatal: " or "error: ".
std::string short_error(std::string_view text);

// The folder's branch, dirty flag, unpushed count and last commit; none when it is no repository.
std::optional<GitState> read_status(std::string const& folder);

// The whole work of one request: the operation, then the status whatever its outcome.
Done run(std::string folder, GitOp op, std::uint64_t request, std::optional<Reply> reply);

// The identity a commit is retried with when git knows none: the user's name and the host.
struct Identity {
    std::string name;
    std::string email;
};
Identity fallback_identity();

}

// Removes a session's git worktree, then its branch when one is recorded and merged; git's
// trimmed error text (or why it did not run) when the worktree stays.
std::optional<base::Error> remove_worktree_dir(settings::SavedWorktree const&);
