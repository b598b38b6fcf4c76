// Remote control's jobs: this desktop's device id, the devices, pairing and revoking, and their
// answers applied on the UI thread.

#include <app/remote/remote.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/text.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/remote_bridge.hpp>

#include <base/json/codec.hpp>
#include <base/text.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace remote {

namespace {

    // Returned by pairing and revoking when there is no client or no sender; the command handlers
    // pass it on as the error text.
    constexpr char const* not_ready = "the server is not ready yet";

    // Held over the whole read-or-create of the id file, so two jobs cannot both find no usable id
    // and save different ones.
    std::mutex id_lock;

    // Takes 1 to 128 bytes without white space. The lambda's unsigned char matters, since isspace
    // is undefined for a negative char.
    bool usable(std::string_view id)
    {
        if (id.empty() || id.size() > 128)
            return false;
        return std::none_of(id.begin(), id.end(), [](unsigned char c) { return std::isspace(c); });
    }

    // Writes the id in place of the file, readable by its owner alone.
    void save_id(std::filesystem::path const& file, std::string const& id)
    {
        // A failure to create the folder is not checked here; the open below then fails and gives
        // the reason.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        // The temporary file sits beside the real one, so the rename stays on one file system and
        // a reader sees the old content or the new, not half of it.
        auto temp = file;
        temp += ".tmp";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && ::write(fd, id.data(), id.size()) == static_cast<ssize_t>(id.size());
        // An opened file is closed even after a failed write, and a failing close also counts as a
        // failed save.
        if (fd >= 0)
            ok = (::close(fd) == 0) && ok;
        std::string why = ok ? std::string() : std::strerror(errno);
        if (ok) {
            std::filesystem::rename(temp, file, ec);
            ok = !ec;
            why = ec.message();
        }
        // A failed save is only reported; the caller still gets its id. The reason was copied
        // before this, because the removal reuses ec.
        if (!ok) {
            std::filesystem::remove(temp, ec);
            std::fprintf(stderr, "cannot save the remote device id: %s\n", why.c_str());
        }
    }

    // Wall-clock milliseconds since the epoch, used as the time a revoked device's row is marked
    // with.
    double now_ms()
    {
        using namespace std::chrono;
        return static_cast<double>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

}

std::string random_hex(std::uint64_t index)
{
    // Jobs on several workers may draw at once, and the engine's state is shared, so each draw
    // happens under this lock.
    static std::mutex lock;
    static std::mt19937_64 engine { std::random_device {}() ^ static_cast<std::uint64_t>(::getpid()) };
    std::lock_guard held(lock);
    // Index 0 adds nothing to the mix and index 1 adds the constant itself; the product wraps,
    // being unsigned.
    auto v = engine() ^ (index * 0x9e3779b97f4a7c15ULL)
        ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Sixteen digits and the terminating zero. The format pads with zeros, so a small value still
    // gives 16 digits.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

std::string device_id_at(std::optional<std::filesystem::path> const& file)
{
    std::lock_guard held(id_lock);
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            // Trimmed before the check, or the newline at the end of a hand-edited file would make
            // its id unusable.
            auto id = std::string(model::trim(text.str()));
            if (usable(id))
                return id;
        }
    }
    // Eight characters of prefix and two draws of 16 digits: 40 in all, well within what usable
    // accepts when the file is read back.
    auto id = "desktop-" + random_hex(0) + random_hex(1);
    if (file)
        save_id(*file, id);
    return id;
}

std::string device_id(std::optional<std::filesystem::path> const& file)
{
    // The first answer for a file holds for the process: one that cannot be written still gives
    // one id. Another file (another configuration folder) has an id of its own.
    static std::mutex lock;
    // No file is a key too, so a process without one still settles on a single id.
    static std::map<std::optional<std::filesystem::path>, std::string> settled;
    std::lock_guard held(lock);
    auto it = settled.find(file);
    // The file is read or written with the lock held: a second caller waits and then finds the
    // first one's answer.
    if (it == settled.end())
        it = settled.emplace(file, device_id_at(file)).first;
    return it->second;
}

std::optional<std::string> host_name()
{
    // The first source present decides, even when it is blank: an empty HOSTNAME gives no name and
    // the later sources are not tried.
    std::string name;
    if (auto const* h = std::getenv("HOSTNAME"))
        name = h;
    else if (auto const* c = std::getenv("COMPUTERNAME"))
        name = c;
    else if (std::ifstream in("/etc/hostname"); in) {
        std::stringstream text;
        text << in.rdbuf();
        name = text.str();
    } else {
        return std::nullopt;
    }
    auto trimmed = std::string(model::trim(name));
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::string device_name(std::optional<std::string> const& host)
{
    return host ? "velquin desktop on " + *host : std::string("velquin desktop");
}

void Remote::load(Services& s)
{
    auto& st = m_state;
    st.loading = true;
    if (!s.client() || !s.tx())
        return;
    // Each started load takes a new number and its answer carries it back, so the answer of an
    // overtaken load can be told apart and dropped.
    auto generation = ++st.generation;
    // The worker gets its own copies of the client, the sender and the known id; it never touches
    // the room's state, which changes only when the answer is applied.
    if (!spawn_detached(
            [c = *s.client(), t = *s.tx(), known = st.device_id, file = m_id_file, generation]() mutable {
                auto id = known ? *known : device_id(file);
                auto list = c.remote_devices();
                RemoteMsg::Devices answer { generation, id, std::move(list) };
                t.send(Msg::Remote { RemoteMsg { std::move(answer) } });
            })) {
        // Without a thread no answer will come, so the loading mark has to be cleared here.
        st.loading = false;
        st.status = "error";
        st.message = no_thread_text;
    }
}

void Remote::open(Services& s)
{
    // Asking again while open does not request the overlay a second time, but the devices are
    // still reloaded.
    if (!m_state.open) {
        m_state.open = true;
        s.overlays().request(Overlay::remote, FocusRequest::open);
    }
    load(s);
}

bool Remote::close(Services& s, FocusRequest focus)
{
    // Nothing is requested when already closed, so the focus stays where it is.
    if (!m_state.open)
        return false;
    m_state.open = false;
    s.overlays().request(Overlay::remote, focus);
    return true;
}

void Remote::write_snapshot(base::json::Object& o) const
{
    o["remote"] = base::json::to_value(m_state);
}

// Gives nothing once the job has started, else the reason it did not. The engine is checked before
// loading is set, so a refusal leaves the state untouched.
std::optional<std::string> Remote::enroll(Services& s)
{
    auto& st = m_state;
    if (!s.client() || !s.tx())
        return not_ready;
    st.loading = true;
    // The active session is read here, as the job is made, and not later on the worker.
    if (!spawn_detached([c = *s.client(), t = *s.tx(), known = st.device_id, file = m_id_file,
                            session = s.active_session().active_session_id()]() mutable {
            // The same choice as in load, so pairing and listing agree on which device is this
            // desktop.
            auto id = known ? *known : device_id(file);
            auto made = c.remote_enroll(id, device_name(host_name()), session);
            RemoteMsg::Paired answer { std::move(made) };
            t.send(Msg::Remote { RemoteMsg { std::move(answer) } });
        })) {
        st.loading = false;
        return no_thread_text;
    }
    return std::nullopt;
}

std::optional<std::string> Remote::revoke(Services& s, std::string id)
{
    auto& st = m_state;
    if (!s.client() || !s.tx())
        return not_ready;
    st.loading = true;
    // The id is moved into the job and travels back with the answer, which needs it to find the
    // row.
    if (!spawn_detached([c = *s.client(), t = *s.tx(), id = std::move(id)]() mutable {
            using velquin::api::block_on;
            auto reply = qvx_api::read<velquin::types::RemoteBridgeRevokeResponse>(
                block_on(c.sdk(), c.sdk().client.remote_bridge().revoke(id)));
            // A reply saying false is still a value, not an error: the state words a denial and a
            // failed call differently.
            RemoteMsg::Revoked answer { id,
                reply ? base::Expected<bool>(reply->revoked) : std::unexpected(std::move(reply).error()) };
            t.send(Msg::Remote { RemoteMsg { std::move(answer) } });
        })) {
        st.loading = false;
        return no_thread_text;
    }
    return std::nullopt;
}

// An ok here means only that the job started; the refresh lets the window show it as loading.
base::json::Value Remote::run(Services& s, model::Command::RemoteEnroll&, ui::Window& w, RootCx&)
{
    if (auto refused = enroll(s))
        return err(*refused);
    w.refresh();
    return ok();
}

base::json::Value Remote::run(Services& s, model::Command::RemoteRevoke& c, ui::Window& w, RootCx&)
{
    // The id is moved out of the command, which must not be used for it afterwards.
    if (auto refused = revoke(s, std::move(c.id)))
        return err(*refused);
    w.refresh();
    return ok();
}

// Where the workers' answers reach the state. A reload after a pairing or revocation takes a new
// generation, so a list requested before the change cannot overwrite the newer one.
void Remote::answered(Services& s, RemoteMsg& m)
{
    auto& st = m_state;
    if (auto* devices = std::get_if<RemoteMsg::Devices>(&m.answer)) {
        st.loaded(devices->generation, std::move(devices->device_id), devices->result);
    } else if (auto* paired = std::get_if<RemoteMsg::Paired>(&m.answer)) {
        if (st.paired(paired->result))
            load(s);
    } else if (auto* revoked = std::get_if<RemoteMsg::Revoked>(&m.answer)) {
        // The current time marks the row at once, before the reloaded list arrives.
        if (st.revoked(revoked->id, revoked->result, now_ms()))
            load(s);
    }
}

}
