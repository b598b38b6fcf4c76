/*
 * Notes which engine each window started, and later kills what the engines of vanished windows
 * left running. note_engine writes one text file per window with the boot id, both processes' ids
 * and start times, and the mark; end_left_engines reads these files back, searches the process
 * environments under /proc for the mark, and removes the files it has dealt with. The search finds
 * only processes that carry the mark in their environment under mark_variable. Since the kernel
 * reuses process ids, an id counts only together with its start time.
 */
#include <app/settings/engine_record.hpp>

#include <base/file.hpp>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

    namespace fs = std::filesystem;

    std::string boot_id()
    {
        // The file ends in a newline, which has to go: the id is later compared with a word read
        // by >>, and that never holds blanks.
        auto text = base::read_file("/proc/sys/kernel/random/boot_id").value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    struct Record {
        std::string boot;
        pid_t window = 0;
        unsigned long long window_start = 0;
        pid_t engine = 0;
        unsigned long long engine_start = 0;
        std::string mark;
    };

    std::optional<Record> read_record(fs::path const& file)
    {
        auto text = base::read_file(file);
        if (!text)
            return std::nullopt;
        std::istringstream in(*text);
        Record r;
        std::string word;
        // Each key word pulls in its own values, so the order of the lines does not matter and an
        // unknown word is skipped. A value that fails to parse ends the loop, leaving the later
        // fields at their defaults.
        while (in >> word) {
            if (word == "boot")
                in >> r.boot;
            else if (word == "window")
                in >> r.window >> r.window_start;
            else if (word == "engine")
                in >> r.engine >> r.engine_start;
            else if (word == "mark")
                in >> r.mark;
        }
        // A missing or cut-off mark is refused, because marked() would go looking for processes by
        // it; new_mark makes 32 characters. A window id that was not read is still 0 and is
        // refused too.
        if (r.mark.size() < 16 || r.window <= 0)
            return std::nullopt;
        return r;
    }

    // The process is the one named: the same id, started at the same tick.
    bool still(pid_t pid, unsigned long long start)
    {
        auto now = started_at(pid);
        return now && *now == start;
    }

    // The processes whose environment holds the mark (only this user's can be read).
    std::vector<pid_t> marked(std::string const& mark)
    {
        std::string const wanted = std::string(mark_variable) + "=" + mark;
        std::vector<pid_t> out;
        std::error_code ec;
        for (auto const& entry : fs::directory_iterator("/proc", ec)) {
            std::string const name = entry.path().filename().native();
            pid_t pid = 0;
            auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
            // The whole name must be a number: "1234" passes, "self" and "12ab" do not. This
            // process is left out, so the caller can never kill itself.
            if (bad != std::errc {} || end != name.data() + name.size() || pid == ::getpid())
                continue;
            auto environment = base::read_file(entry.path() / "environ");
            if (!environment)
                continue;
            // The entries are separated by NUL bytes. Each is compared whole, so a longer value
            // that merely begins with the mark does not match; a last entry without its NUL is
            // still compared before the loop ends.
            std::string_view rest = *environment;
            while (!rest.empty()) {
                auto cut = rest.find('\0');
                if (rest.substr(0, cut) == wanted) {
                    out.push_back(pid);
                    break;
                }
                if (cut == std::string_view::npos)
                    break;
                rest.remove_prefix(cut + 1);
            }
        }
        return out;
    }

}

std::optional<unsigned long long> started_at(pid_t pid)
{
    auto line = base::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!line)
        return std::nullopt;
    // The name in parentheses may hold blanks: the fields are counted after its last ')'.
    auto close = line->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream in(line->substr(close + 1));
    std::string field;
    // The state is field 3; the start time field 22.
    for (int k = 3; k < 22; ++k)
        if (!(in >> field))
            return std::nullopt;
    // The loop above dropped 19 words, fields 3 to 21. The start time counts clock ticks since
    // boot, so two of them can be compared only within one boot.
    unsigned long long start = 0;
    if (!(in >> start))
        return std::nullopt;
    return start;
}

std::optional<std::string> new_mark()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // The call may give fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until all 16 are there; any other failure yields no mark.
    while (got < sizeof bytes) {
        auto n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA3 becomes "a3". The 32 characters hold no blank, so the
        // mark reads back as a single word.
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

void note_engine(fs::path const& folder, pid_t engine, std::string const& mark)
{
    // Must run while the engine is alive. If either start time cannot be read, nothing is written,
    // as the note could not tell the processes from later ones with the same ids.
    auto window_start = started_at(::getpid());
    auto engine_start = started_at(engine);
    if (!window_start || !engine_start)
        return;
    std::error_code ec;
    fs::create_directories(folder / "engines", ec);
    std::string text = "boot " + boot_id() + "\nwindow " + std::to_string(::getpid()) + " "
        + std::to_string(*window_start) + "\nengine " + std::to_string(engine) + " "
        + std::to_string(*engine_start) + "\nmark " + mark + "\n";
    // Named after the window's process id, so a window that starts another engine replaces its
    // earlier note.
    if (auto written = base::replace_file(folder / "engines" / (std::to_string(::getpid()) + ".txt"), text);
        !written)
        std::fprintf(stderr, "engine: cannot note the engine started: %s\n", written.error().text().c_str());
}

int end_left_engines(fs::path const& folder)
{
    int ended = 0;
    auto const boot = boot_id();
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(folder / "engines", ec)) {
        if (entry.path().extension() != ".txt")
            continue;
        auto record = read_record(entry.path());
        // A window of this boot that still runs keeps its engine.
        if (record && record->boot == boot && still(record->window, record->window_start))
            continue;
        // Ids and start times from another boot say nothing about today's processes, so such a
        // note, like an unreadable one, leads to no kill and its file is just removed below.
        if (record && record->boot == boot)
            for (pid_t pid : marked(record->mark)) {
                auto start = started_at(pid);
                // What the engine started came after it; anything older only shares a mark by chance.
                if (!start || *start < record->engine_start)
                    continue;
                // Only a kill that succeeds is counted; a process that exited in the meantime
                // makes the call fail and is passed over.
                if (::kill(pid, SIGKILL) == 0) {
                    ++ended;
                    std::fprintf(stderr, "engine: ended process %d, which an earlier window's engine left\n",
                        static_cast<int>(pid));
                }
            }
        fs::remove(entry.path(), ec);
    }
    return ended;
}

}
