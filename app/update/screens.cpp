// The update banner's screens of qvx-screens: an offer (with notes, or to be installed by hand), a
// download under way, an update waiting for the restart, the restart under way, and a failure.

#include "screen.hpp"

#include <app/model/testing.hpp>
#include <app/update/updates.hpp>

namespace update_screens {
namespace {

    using screens::Stage;
    using update::Status;

    // A session on screen, and the banner's state over it; the offer is a release the feed named.
    void banner(Stage& s, Status status, std::function<void(update::UpdateInfo&)> more = {})
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.message("m1", "user", { "Why does the parser drop the last header?" });
        s.set([&](Root& r) {
            auto& u = update::Updates::info_for_tests(r.updates);
            u.status = status;
            u.version = "0.2.0";
            u.notes = "Scheduled prompts run in a new session of their project.";
            u.url = "https://downloads.example.com/velquin/desktop/";
            u.installable = true;
            if (status == Status::downloading)
                u.progress = 40;
            if (status == Status::error)
                u.error = base::Error(
                    base::ErrorKind::lost, {}, "The download stopped after 6291456 of 48234496 bytes");
            if (more)
                more(u);
            r.updates.use_for_tests(
                { .release = update::feed::Release { "0.2.0", {}, u.notes, std::nullopt } });
        });
    }

    screens::Add const added({
        { "update-banner-available", [](Stage& s) { banner(s, Status::available); } },
        { "update-banner-manual",
            [](Stage& s) {
                banner(s, Status::available, [](update::UpdateInfo& u) {
                    u.installable = false;
                    u.manual = "This build isn't a packaged copy, so it can't update itself.";
                });
            } },
        { "update-banner-downloading", [](Stage& s) { banner(s, Status::downloading); } },
        { "update-banner-ready", [](Stage& s) { banner(s, Status::ready); } },
        { "update-banner-installing", [](Stage& s) { banner(s, Status::installing); } },
        { "update-banner-failed", [](Stage& s) { banner(s, Status::error); } },
    });

}

}
