// The update's state on the UI thread: checks, the events of the update threads, accepting an
// offer, the main button and the periodic check's pass.

#include <app/model/choices.hpp>
#include <app/model/session_list.hpp>
#include <app/update/updates.hpp>
#include <app/update/version.hpp>

#include <app/core/threads.hpp>

#include <base/result.hpp>

#include <ui/window.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace update {

namespace {

    // A ready update counts as busy too: a check allowed then would replace the state and take
    // away the restart the user was offered.
    bool busy(Status s)
    {
        return s == Status::downloading || s == Status::ready || s == Status::installing;
    }

    // Starts from a default UpdateInfo, so the notes, page, error and dismissed flag of the state
    // before don't carry over.
    UpdateInfo fresh(Status status)
    {
        UpdateInfo u;
        u.current = std::string(running_version);
        u.status = status;
        return u;
    }

    void send(std::optional<MsgTx>& tx, Event event)
    {
        if (tx)
            (void)tx->send(Msg::Update { std::make_shared<Event>(std::move(event)) });
    }

    // The (system, kind) pairs an install kind can put in place itself, in order.
    std::optional<feed::PackageKind> wanted_kind(install::Install const& how)
    {
        if (std::holds_alternative<install::Packaged>(how))
            return feed::PackageKind::deb;
        if (std::holds_alternative<install::Folder>(how))
            return feed::PackageKind::tar_gz;
        return std::nullopt;
    }

    // The pointer leads into release.files, so it holds only while that release stays in place. Of
    // several matches the first is taken; null means either an install kind that takes no package
    // or no match.
    feed::Package const* choose(
        feed::Release const& release, install::Install const& how, std::string_view arch)
    {
        auto kind = wanted_kind(how);
        if (!kind)
            return nullptr;
        for (auto const& p : release.files)
            if (p.os == "linux" && p.arch == arch && p.kind == *kind)
                return &p;
        return nullptr;
    }

    constexpr std::string_view this_arch = "x64";

    base::Error no_thread()
    {
        return base::Error(base::ErrorKind::io, {}, std::string(no_thread_text));
    }

    // The package downloaded and put where the install kind takes it from.
    base::Expected<install::Prepared> prepare(install::Download const& job, install::Install const& how)
    {
        auto file = TRY(install::download(job));
        if (auto const* packaged = std::get_if<install::Packaged>(&how))
            return install::linux_::install_deb(packaged->exe, file);
        if (auto const* copy = std::get_if<install::Folder>(&how))
            return install::linux_::prepare_folder(copy->app, copy->exe, file);
        // The two kinds above have returned, so how holds NotUpdatable here. install() refuses
        // such a copy before any download, because wanted_kind() names no package for it.
        return std::unexpected(
            base::Error(base::ErrorKind::other, {}, std::get<install::NotUpdatable>(how).reason));
    }

    std::string version_or_mark(UpdateInfo const& u)
    {
        return u.version.value_or("?");
    }

}

UpdateInfo outcome(std::string_view running, feed::Release const& release, install::Install const& how,
    std::string_view arch)
{
    auto offered = parse_version(release.version);
    auto current = parse_version(running);
    // A version that cannot be parsed on either side counts as nothing new. With 0.1.3 running,
    // 0.1.4 is offered, while 0.1.3 and 0.1.2 are not; with "dev" running, even 9.0.0 is not.
    if (!offered || !current || !(*offered > *current)) {
        auto u = fresh(Status::up_to_date);
        u.version = release.version;
        return u;
    }
    auto const* package = choose(release, how, arch);
    auto u = fresh(Status::available);
    u.version = release.version;
    u.current = std::string(running);
    u.notes = release.notes;
    u.url = release.page ? *release.page : std::string(download_page());
    u.installable = package != nullptr;
    // A newer release without a fitting package is still offered, but by hand: manual holds the
    // reason, and install() refuses with that same text.
    if (!package) {
        if (auto const* no = std::get_if<install::NotUpdatable>(&how))
            u.manual = no->reason;
        else
            u.manual = "This release has no package for this computer.";
    }
    return u;
}

std::string label(UpdateInfo const& u)
{
    auto version = version_or_mark(u);
    switch (u.status) {
    case Status::idle:
        return "Not checked yet";
    case Status::checking:
        return "Checking\u2026";
    case Status::up_to_date:
        return "Up to date";
    case Status::available:
        return "Version " + version + " available";
    case Status::downloading:
        return "Downloading version " + version + "\u2026 " + std::to_string(u.progress.value_or(0)) + "%";
    case Status::ready:
        return "Version " + version + " is ready: restart to finish";
    case Status::installing:
        return "Installing version " + version + "\u2026";
    case Status::error:
        return u.error ? u.error->text() : "Check failed";
    }
    return {};
}

void Updates::use_for_tests(Testing t)
{
    // A field left out keeps what is there. An empty key list is not the same as none given: it
    // replaces the keys and leaves the room without a feed.
    if (t.keys)
        m_keys = std::move(*t.keys);
    if (t.running)
        m_running = t.running;
    if (t.install)
        m_updater.install = std::move(t.install);
    if (t.release)
        m_updater.release = std::move(t.release);
    if (t.prepared)
        m_updater.prepared = std::move(t.prepared);
}

install::Install const& Updates::detected()
{
    // Detection runs at most once, on first need; an install set by use_for_tests() comes first
    // and keeps it from running.
    if (!m_updater.install)
        m_updater.install = install::Install::detect();
    return *m_updater.install;
}

std::optional<base::Error> Updates::check(Services& s, std::optional<std::string> feed_override, bool silent)
{
    // No feed could verify without a key: nothing is fetched, from any address.
    if (!has_feed())
        return base::Error(base::ErrorKind::not_found, {}, std::string(no_feed_text));
    if (busy(m_info.status))
        return std::nullopt;
    // The number goes up before the worker starts and travels with it, so apply() can tell this
    // answer from that of an earlier check. Downloads draw from the same counter.
    auto generation = ++m_updater.generation;
    // A silent check leaves the visible state alone until a release comes back, so a periodic
    // check never shows "Checking".
    if (!silent)
        m_info = fresh(Status::checking);
    auto url = feed_url(feed_override);
    auto tx = s.tx();
    auto keys = m_keys;
    // The worker owns copies of the address, the keys and the sender and touches nothing of this
    // object; the answer returns as an event. The lambda is mutable because send() takes the
    // sender by non-const reference.
    bool started
        = spawn_detached([url = std::move(url), tx, keys = std::move(keys), generation, silent]() mutable {
              auto result = fetch(url, keys);
              send(tx, Checked { std::move(result), generation, silent });
          });
    if (!started && !silent)
        m_info.status = Status::error, m_info.error = no_thread();
    return std::nullopt;
}

void Updates::apply(Services& s, Event event, RootCx& cx)
{
    auto& u = m_info;
    if (auto* checked = std::get_if<Checked>(&event)) {
        // Two ways to be late: a newer check or download has taken the next number, or the state
        // became busy meanwhile. Either way the answer must not overwrite what is shown.
        if (checked->generation != m_updater.generation || busy(u.status))
            return;
        if (checked->result) {
            // The outcome is worked out before the release is moved into m_updater; the other way
            // round it would read a moved-from release.
            u = outcome(running_version, *checked->result, detected(), this_arch);
            if (u.status == Status::available)
                m_updater.release = std::move(*checked->result);
            else
                m_updater.release.reset();
        } else if (checked->silent) {
            std::fprintf(stderr, "update check: %s\n", checked->result.error().text().c_str());
        } else {
            u = fresh(Status::error);
            u.error = checked->result.error();
        }
        return;
    }
    if (auto* progress = std::get_if<Progress>(&event)) {
        if (progress->generation == m_updater.generation && u.status == Status::downloading)
            u.progress = progress->percent;
        return;
    }
    auto& done = std::get<Downloaded>(event);
    // Only the number is compared here, since start_download() gave this job its own and a later
    // start would have raised it.
    if (done.generation != m_updater.generation)
        return;
    if (!done.outcome) {
        u.status = Status::error;
        u.error = done.outcome.error();
        u.progress.reset();
        // A banner put off during the download comes back, so that the failure is seen.
        u.dismissed = false;
        return;
    }
    m_updater.prepared = std::move(*done.outcome);
    u.progress.reset();
    bool turn_running = false;
    // One running session is enough to hold the update back, because finishing quits the
    // application and would cut its turn short. The update then stays in m_updater.prepared until
    // install() is called in the ready state.
    for (auto const& row : s.session_list().sessions())
        turn_running = turn_running || row.running;
    if (turn_running) {
        u.dismissed = false;
        u.status = Status::ready;
        return;
    }
    auto prepared = std::move(*m_updater.prepared);
    // The prepared update is used up before the attempt. If finishing fails, nothing stale is left
    // behind, and the next install() downloads again.
    m_updater.prepared.reset();
    finish_now(s, std::move(prepared), cx);
}

void Updates::finish_now(Services&, install::Prepared prepared, RootCx& cx)
{
    auto& u = m_info;
    u.status = Status::installing;
    // Called directly on this thread, with the pid of the running process, which is this one
    // unless a test named another. On success the state stays at installing until the quit.
    auto finished = install::finish(prepared, m_running.value_or(::getpid()));
    if (finished) {
        // The usual quit path stops the engine; the helper then starts the new version.
        cx.app().quit();
        return;
    }
    u.status = Status::error;
    u.error = finished.error();
}

std::optional<base::Error> Updates::install(Services& s, RootCx& cx)
{
    auto& u = m_info;
    // A second click or command while work is under way is accepted without effect rather than
    // reported as an error.
    if (u.status == Status::downloading || u.status == Status::installing)
        return std::nullopt;
    if (u.status == Status::ready) {
        if (!m_updater.prepared)
            return std::nullopt;
        auto prepared = std::move(*m_updater.prepared);
        m_updater.prepared.reset();
        finish_now(s, std::move(prepared), cx);
        return std::nullopt;
    }
    auto refused
        = [](base::ErrorKind kind, std::string why) { return base::Error(kind, {}, std::move(why)); };
    if (!m_updater.release)
        return refused(base::ErrorKind::not_found, "No update to install: check for updates first");
    if (u.manual)
        return refused(base::ErrorKind::other, *u.manual);
    // Chosen again from the stored release rather than remembered from outcome(), which kept only
    // whether a package was found. This call also fills m_updater.install, which start_download()
    // reads.
    auto const* package = choose(*m_updater.release, detected(), this_arch);
    if (!package)
        return refused(base::ErrorKind::not_found, "This release has no package for this computer");
    auto cache = install::cache_dir();
    if (!cache)
        return refused(base::ErrorKind::not_found, "Cannot tell where to download the update");
    // The folder is named after the release's version, so each version downloads into its own
    // place under the cache.
    start_download(s, *package, *cache / m_updater.release->version);
    cx.notify();
    return std::nullopt;
}

void Updates::start_download(Services& s, feed::Package package, std::filesystem::path folder)
{
    auto& u = m_info;
    // Taking a new number also makes the answer of a check still on its way stale.
    auto generation = ++m_updater.generation;
    u.status = Status::downloading;
    u.progress = 0;
    u.error.reset();
    u.dismissed = false;
    auto tx = s.tx();
    // Dereferenced without a test: install() has called detected() just before, so the value is
    // there. The worker gets its own copy.
    auto how = *m_updater.install;
    bool started = spawn_detached(
        [package = std::move(package), folder = std::move(folder), tx, how, generation]() mutable {
            // The callback holds tx by reference, which is sound because the job and tx both live
            // inside this worker's function.
            install::Download job { package, folder, [&tx, generation](std::uint8_t percent) {
                                       send(tx, Progress { generation, percent });
                                   } };
            send(tx, Downloaded { generation, prepare(job, how) });
        });
    // No worker means no Downloaded event will ever come, so the state must leave downloading here
    // or it would stay busy for good.
    if (!started) {
        u.status = Status::error;
        u.error = no_thread();
        u.progress.reset();
    }
}

void Updates::clicked(Services& s, ui::Window& w, RootCx& cx)
{
    auto const& u = m_info;
    // The ready state is tested separately because it can be finished whatever installable says.
    if (u.installable || u.status == Status::ready) {
        auto answer = s.execute(model::Command::InstallUpdate {}, w, cx);
        // The command answers in JSON, and a refusal reads {"ok":false,"error":"..."}. Each step
        // is checked for its type, so an answer of another shape shows no toast.
        if (auto const* o = answer.if_object())
            if (auto const* ok = o->if_contains("ok"); ok && ok->is_bool() && !ok->get_bool())
                if (auto const* e = o->if_contains("error"); e && e->is_string())
                    s.show_toast("Could not update: " + std::string(e->get_string()), w, cx);
        s.publish(w, cx);
        return;
    }
    if (u.url)
        s.open_outside(*u.url, cx);
}

bool Updates::periodic_pass(Services& s, WallClock::time_point now)
{
    if (!has_feed())
        return false;
    // Being set is enough, even to an empty value. Automation then needs a feed address that isn't
    // empty, which keeps such runs from asking the built-in one.
    if (std::getenv("QVX_DESKTOP_AUTOMATION")) {
        char const* feed = std::getenv("QVX_DESKTOP_UPDATE_FEED");
        if (!feed || !*feed)
            return false;
    }
    if (!s.choices().settings().user.check_updates)
        return false;
    if (m_info.status == Status::checking)
        return false;
    // A clock set back gives no check. The bound is exact: 86399 seconds after the last one is too
    // early, 86400 is enough.
    if (auto last = m_updater.last_check)
        if (now < *last || now - *last < check_interval)
            return false;
    // Noted at the start, not on success, so a check that fails also waits a full day instead of
    // being repeated at each hourly pass.
    m_updater.last_check = now;
    check(s, std::nullopt, true);
    return true;
}

base::json::Value Updates::run(Services& s, model::Command::CheckUpdate& c, ui::Window& w, RootCx&)
{
    auto refused = check(s, c.feed, false);
    w.refresh();
    if (refused)
        return err(refused->text());
    return ok();
}

// An ok says only that the offer was accepted. A download that fails later shows up in the state
// through apply(), not in this answer.
base::json::Value Updates::run(Services& s, model::Command::InstallUpdate&, ui::Window&, RootCx& cx)
{
    if (auto refused = install(s, cx))
        return err(refused->text());
    return ok();
}

base::json::Value Updates::run(Services&, model::Command::DismissUpdate&, ui::Window& w, RootCx&)
{
    m_info.dismissed = true;
    w.refresh();
    return ok();
}

void Updates::write_snapshot(base::json::Object& o) const
{
    o["update"] = base::json::to_value(m_info);
}

}
