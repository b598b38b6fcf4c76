#pragma once

// The self-update's room: the state the user sees (info.hpp), written by its own operations alone,
// and the bookkeeping beside it (the offered release, the prepared package, the detected install,
// the last periodic check, the generation), the checks, the events the update threads send, the
// accepting of an offer, the banner and the Updates dialog.

#include <app/update/event.hpp>
#include <app/update/feed.hpp>
#include <app/update/info.hpp>
#include <app/update/install.hpp>

#include <app/core/services.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace views {
struct Frame;
}

namespace update {

using WallClock = std::chrono::system_clock;

// Never shown: what the checks and downloads keep between events.
struct Updater {
    std::optional<feed::Release> release; // the offer of the last accepted check
    std::optional<install::Prepared> prepared; // waiting for the user's restart
    std::optional<install::Install> install; // detected once, kept for the run
    std::optional<WallClock::time_point> last_check; // of the periodic check
    std::uint64_t generation = 0;
};

// The state a verified release gives: up to date, or available (installable when a package for
// this install kind and processor is there).
UpdateInfo outcome(
    std::string_view running, feed::Release const&, install::Install const&, std::string_view arch);
// The status line of the dialog.
std::string label(UpdateInfo const&);

class Updates {
public:
    explicit Updates(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    Updater const& updater() const { return m_updater; }
    // What the banner and the dialog show.
    UpdateInfo const& info() const { return m_info; }

    // Starts one check on a worker; nothing while a download or an installation is under way.
    // A build without an update feed asks nothing and says so.
    std::optional<base::Error> check(Services&, std::optional<std::string> feed_override, bool silent);
    // Whether this build has an update feed: its address and the key its feeds are signed with.
    bool has_feed() const { return feed::usable(m_keys); }
    static constexpr std::string_view no_feed_text = "This build has no update feed";
    // Applies what an update thread sent; a stale generation is dropped.
    void apply(Services&, Event, RootCx&);
    // Accepts the offer: starts the download, or finishes a ready update; why not, when it cannot.
    std::optional<base::Error> install(Services&, RootCx&);
    // The banner's and the dialog's main button: install when it can, else the download page.
    void clicked(Services&, ui::Window&, RootCx&);
    // Its commands: a check, the offer accepted, the banner put off until the next state.
    base::json::Value run(Services&, model::Command::CheckUpdate&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::InstallUpdate&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::DismissUpdate&, ui::Window&, RootCx&);
    // Its part of the automation snapshot, "update".
    void write_snapshot(base::json::Object&) const;

    // One pass of the periodic check at the wall-clock time `now`; true when it started a check.
    bool periodic_pass(Services&, WallClock::time_point now);
    // The periodic check's timing: the first pass after start, then one an hour; a check at
    // most once a day.
    static constexpr std::chrono::seconds first_pass { 15 };
    static constexpr std::chrono::seconds pass_interval { 3600 };
    static constexpr std::chrono::seconds check_interval { 86400 };

    // The banner below the title bar, when the state has something to say.
    std::optional<ui::AnyElement> banner(views::Frame&);
    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, drawn while the overlay layer holds it open (the flag is the layer's); Escape,
    // the backdrop and the close button run the close_updates command.
    std::optional<ui::AnyElement> dialog(views::Frame&);

    // What tests and screens put in place of the built-in key, this process, the detected install,
    // an offered release and a prepared update.
    struct Testing {
        std::optional<std::vector<std::string>> keys = std::nullopt;
        std::optional<pid_t> running = std::nullopt;
        std::optional<install::Install> install = std::nullopt;
        std::optional<feed::Release> release = std::nullopt;
        std::optional<install::Prepared> prepared = std::nullopt;
    };
    void use_for_tests(Testing);
    // The tests' and the screens' way to set the state the user sees directly.
    static UpdateInfo& info_for_tests(Updates& room) { return room.m_info; }

private:
    install::Install const& detected();
    void start_download(Services&, feed::Package, std::filesystem::path folder);
    void finish_now(Services&, install::Prepared, RootCx&);

    ui::FocusHandle m_focus;
    UpdateInfo m_info;
    Updater m_updater;
    std::vector<std::string> m_keys = feed::builtin_keys();
    std::optional<pid_t> m_running; // this process, unless a test says otherwise
};

}
