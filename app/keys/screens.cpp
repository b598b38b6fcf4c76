// The keyboard's screens: the first-run intro at points of its timeline (calm too, and leaving over
// the window), the palette with a query and a moved selection, and the focus ring after Tab.

#include "screen.hpp"

#include <app/model/clock.hpp>
#include <app/model/testing.hpp>
#include <app/palette/testing.hpp>
#include <app/widgets/text_field.hpp>

#include <chrono>

namespace keys_screens {
namespace {

    using screens::Stage;

    void project(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.set([](Root& r) {
            model::Testing::sessions(r.model()).push_back(
                { "ses_2", "Sessions list flickers on resize", false, std::nullopt, false,
                    "/home/dev/projects/qvx", std::nullopt, model::now_ms() - 3 * 3'600'000 });
        });
        s.set([](Root& r) {
            model::Testing::sessions(r.model()).push_back({ "ses_3", "Write the release notes", false,
                std::nullopt, true, "/home/dev/notes", std::nullopt, model::now_ms() - 2 * 86'400'000 });
        });
    }

    // The intro played on a first run and drawn `t` seconds after its first frame.
    void intro_at(Stage& s, float t, bool calm = false)
    {
        s.set([](Root& r) { model::Testing::intro(r.model()).seen = false; });
        s.update([calm](Root& r, ui::Window&, RootCx& cx) { r.intro.play(r, cx, calm); });
        s.h.draw();
        s.h.run_until_parked();
        s.h.advance_clock(std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(t)));
    }

    // Over the finished window: the intro played to its end, then `t` seconds of its leave.
    void leaving_at(Stage& s, float t)
    {
        project(s);
        intro_at(s, intro::play_seconds);
        s.h.run_until_parked();
        s.h.draw();
        s.h.advance_clock(std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(t)));
    }

    screens::Add const added({
        // Just before it leaves: every line and route is up.
        { "intro", [](Stage& s) { intro_at(s, 4.7f); } },
        { "intro-emblem", [](Stage& s) { intro_at(s, 1.2f); } },
        { "intro-routing", [](Stage& s) { intro_at(s, 2.5f); } },
        { "intro-calm", [](Stage& s) { intro_at(s, 0.15f, true); } },
        { "intro-leaving", [](Stage& s) { leaving_at(s, 0.15f); } },
        { "intro-uncovering", [](Stage& s) { leaving_at(s, 0.5f); } },
        { "palette-query",
            [](Stage& s) {
                project(s);
                s.update([](Root& r, ui::Window& w, RootCx& cx) {
                    r.dispatch(model::Command::OpenPalette {}, Feedback::silent(), w, cx);
                });
                // Typed, so the palette hears the change as it hears keys.
                auto field = s.r().palette.field()->field;
                text_field::type_into_entity(field, "se", s.h.app());
                s.h.run_until_parked();
                s.set([](Root& r) { palette::Testing::state(r.palette).selected = 1; });
            } },
        { "focus-ring",
            [](Stage& s) {
                project(s);
                s.h.draw();
                for (int i = 0; i < 3; ++i)
                    s.update([](Root& r, ui::Window& w, RootCx& cx) {
                        r.dispatch(model::Command::FocusNext {}, Feedback::silent(), w, cx);
                    });
            } },
    });

}

}
