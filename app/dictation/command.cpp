// The outside speech-to-text command.

#include <app/dictation/audio.hpp>
#include <app/dictation/command.hpp>

#include <base/program.hpp>
#include <base/spawn.hpp>
#include <base/text.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dictation {

namespace {

    // Turns a recording into text by writing it as a WAV file in a fresh folder, running the
    // user's command on it and cleaning what it prints. run_command enters each run in a shared
    // registry before the file exists, and the process group is added once the command has
    // started. end_commands, called from another thread, marks the entries and kills their groups
    // under the same mutex. run_command then takes its entry out, removes the file and folder
    // whether the run worked or not, and reports a marked run as cancelled.
    std::atomic<std::uint64_t> NEXT { 0 };

    // The commands running, by their file's number: the process group once it runs, and the
    // recording with its folder. Never freed: the signals' thread may read it while the program ends.
    struct Running {
        // Stays 0 until the command has started. It must not be signalled then, because kill with
        // 0 addresses the caller's own process group.
        pid_t group = 0;
        std::filesystem::path file, folder;
        // Set by end_commands, and read both when the command starts and when run_command
        // finishes.
        bool ended = false;
    };
    struct Registry {
        std::mutex mutex;
        std::map<std::uint64_t, Running> running;
    };
    Registry& registry()
    {
        static auto* r = new Registry;
        return *r;
    }

    // The file goes first because a folder is only removed when empty. Errors are ignored, since
    // end_commands may already have removed both.
    void remove_recording(std::filesystem::path const& file, std::filesystem::path const& folder)
    {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        std::filesystem::remove(folder, ec);
    }

    // The system's failure, its words strerror's: the step is named where it is wrapped.
    base::Error sys_error(int e)
    {
        return base::Error::from_errno({}, e);
    }

    // A folder only this user can enter, made anew for each recording so that no other user can
    // foresee or replace the file handed to the command.
    Outcome<std::filesystem::path> private_folder()
    {
        std::error_code ec;
        auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec)
            tmp = "/tmp";
        // mkdtemp replaces the X's in place, so this string afterwards holds the real name; the
        // folder is created with mode 0700.
        std::string pattern = (tmp / "velquin-dictation-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return std::unexpected(sys_error(errno));
        struct stat st { };
        // lstat does not follow a link. The mask 077 catches any right of group or others: 0700
        // gives 0 and passes, 0750 gives 050 and is refused.
        if (lstat(pattern.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
            || (st.st_mode & 077) != 0) {
            rmdir(pattern.c_str());
            return std::unexpected(
                base::Error(base::ErrorKind::io, {}, "the private folder is not the user's own"));
        }
        return std::filesystem::path(pattern);
    }

    // A failure may leave a partial file behind, which run_command removes.
    std::optional<base::Error> write_file(std::filesystem::path const& path, std::string const& bytes)
    {
        // O_EXCL refuses a name that already exists, mode 0600 keeps the sound to its owner, and
        // O_CLOEXEC keeps the descriptor out of the command.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return sys_error(errno);
        std::size_t done = 0;
        // A write may take only part of the bytes, so the loop goes on from `done`.
        while (done < bytes.size()) {
            auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 sets no errno, so EIO stands in and the loop cannot spin. The code
                // is saved before close can overwrite it.
                int e = n < 0 ? errno : EIO;
                ::close(fd);
                return sys_error(e);
            }
            done += static_cast<std::size_t>(n);
        }
        // Some file systems report a failed write only at close.
        if (::close(fd) != 0)
            return sys_error(errno);
        return std::nullopt;
    }

    // Splits at white space only; quotes have no special meaning, so `stt "a b"` becomes three
    // words. A sequence given a negative length counts as part of a word.
    std::vector<std::string> split_words(std::string_view s)
    {
        std::vector<std::string> out;
        std::size_t i = 0;
        std::string word;
        bool in_word = false;
        while (i < s.size()) {
            int len = base::text::sequence_at(s, i);
            auto step = static_cast<std::size_t>(len < 0 ? -len : len);
            bool white = len > 0 && base::text::is_white_space(base::text::decode_at(s, i, len));
            if (white) {
                if (in_word)
                    out.push_back(std::move(word));
                // A moved-from string has unspecified contents, so it is cleared before the next
                // word.
                word.clear();
                in_word = false;
            } else {
                word.append(s.substr(i, step));
                in_word = true;
            }
            i += step;
        }
        if (in_word)
            out.push_back(std::move(word));
        return out;
    }

    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again. `from` must not be empty, or the loop would not end.
    void replace_all(std::string& s, std::string_view from, std::string_view to)
    {
        for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    }

    // Why the command's run is no transcript: its last error line, with how it ended when that
    // tells more (a signal, or an exit code with nothing said); output past the limit, which no
    // dictation prints. None for a transcript.
    std::optional<std::string> failure(base::Finished const& ran, std::string const& program)
    {
        // With "loading" and then "out of memory" on stderr and exit code 1, the message is "out
        // of memory".
        auto said = std::string(base::text::trim(last_line(base::text::lossy_utf8(ran.err))));
        // Comes before the exit code, which means something only for a normal exit.
        if (WIFSIGNALED(ran.status)) {
            int sig = WTERMSIG(ran.status);
            // Gives the name without its prefix, "KILL" for 9, and null for a number it does not
            // know.
            char const* name = ::sigabbrev_np(sig);
            auto how = "killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(sig));
            return said.empty() ? program + " was " + how : said + " (" + how + ")";
        }
        if (WEXITSTATUS(ran.status) != 0)
            return said.empty() ? program + " exited with code " + std::to_string(WEXITSTATUS(ran.status))
                                : said;
        if (ran.out.size() > output_limit)
            return program + " printed more than 1 MB, more than any dictation: nothing was inserted";
        return std::nullopt;
    }

    // Runs argv with stdin on /dev/null, both outputs read together so neither pipe fills, in a
    // process group of its own, entered in the registry as `n` while it runs.
    Outcome<base::Finished> run(std::vector<std::string> const& argv, std::uint64_t n)
    {
        std::filesystem::path program = argv[0];
        if (argv[0].find('/') == std::string::npos) {
            auto found = base::on_path(argv[0]);
            if (!found)
                return std::unexpected(sys_error(ENOENT));
            program = *found;
        }
        base::SpawnOptions options;
        // With its own group, a kill also reaches the processes the command started, as long as
        // they stay in that group.
        options.own_group = true;
        options.keep = output_limit;
        options.started = [n](pid_t pid) {
            auto& r = registry();
            // end_commands uses the same mutex, so either it sees the group and kills it, or this
            // callback sees the mark and does so.
            std::lock_guard lock(r.mutex);
            if (auto it = r.running.find(n); it != r.running.end()) {
                it->second.group = pid;
                // Ended before it ran.
                if (it->second.ended)
                    ::kill(-pid, SIGKILL);
            }
        };
        auto ran = base::run_captured(program.string(), argv, options);
        if (!ran)
            return std::unexpected(sys_error(ran.error()));
        return std::move(*ran);
    }

}

base::Expected<std::string> run_command(std::string_view command, std::span<float const> samples)
{
    auto folder = private_folder();
    if (!folder)
        return std::unexpected(base::Error("Cannot write the recording", std::move(folder.error())));
    // Distinct for each run in this process, it serves as registry key and as part of the file
    // name.
    auto n = NEXT.fetch_add(1);
    auto path
        = *folder / ("velquin-dictation-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".wav");
    {
        // Entered before the file is written, so end_commands can find and remove it from the
        // start.
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.running[n] = Running { 0, path, *folder };
    }
    // Takes the entry out and tells whether the run had been stopped, in one step under the lock,
    // so no mark can fall between the two.
    auto ended = [&] {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.running.find(n);
        bool was = it != r.running.end() && it->second.ended;
        if (it != r.running.end())
            r.running.erase(it);
        return was;
    };
    // Called on the spot, so that each early return inside still reaches the clean-up below.
    auto done = [&]() -> Outcome<std::string> {
        if (auto failed = write_file(path, wav_image(samples)))
            return std::unexpected(base::Error("Cannot write the recording", std::move(*failed)));
        auto path_text = base::text::lossy_utf8(path.native());
        auto trimmed = base::text::trim(command);
        auto argv = split_words(trimmed);
        if (argv.empty())
            return std::unexpected(base::Error(base::ErrorKind::not_found, {}, "Cannot run : no command"));
        // The path is put in after splitting, so one with blanks remains a single argument.
        for (auto& word : argv)
            replace_all(word, "{file}", path_text);
        // Looks at the command as given, because the words no longer hold the placeholder. "stt
        // --fast" thus gets the path as its last argument.
        if (trimmed.find("{file}") == std::string_view::npos)
            argv.push_back(path_text);
        auto ran = run(argv, n);
        if (!ran)
            return std::unexpected(base::Error("Cannot run " + argv[0], std::move(ran.error())));
        if (auto why = failure(*ran, argv[0]))
            return std::unexpected(
                base::Error(base::ErrorKind::other, "Speech-to-text failed", std::move(*why)));
        return clean_text(base::text::lossy_utf8(ran->out));
    }();
    bool was_ended = ended();
    remove_recording(path, *folder);
    // Being stopped outranks the outcome: a killed command would otherwise show up as a failure,
    // and a transcript that was finished in time is dropped too.
    if (was_ended)
        return std::unexpected(base::Error(base::ErrorKind::cancelled, {}, "The transcription was stopped"));
    if (!done)
        return std::unexpected(std::move(done).error());
    return std::move(*done);
}

// Entries are marked, not erased, because each run_command takes out its own. Holding the lock
// throughout makes a command that is just starting wait, then find its mark.
void end_commands(Recordings recordings)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [n, running] : r.running) {
        running.ended = true;
        if (running.group > 0)
            ::kill(-running.group, SIGKILL);
        // Removing here covers a program that ends before run_command reaches its own removal.
        if (recordings == Recordings::removed)
            remove_recording(running.file, running.folder);
    }
}

}
