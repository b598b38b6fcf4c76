// Dictation's screens of qvx-screens: the bar with a capture failure that does not stop the
// recording, and the composer with dictated words placed between typed ones.

#include "screen.hpp"

#include <app/dictation/audio.hpp>
#include <app/dictation/testing.hpp>

#include <chrono>

namespace dictation_screens {
namespace {

    using screens::Stage;

    screens::Add const added({
        { "dictation-failed",
            [](Stage& s) {
                s.session("ses_1", "Fix the header parser");
                s.set([&](Root& r) {
                    dictation::Testing::state(r.dictation)
                        = { true, "The microphone stopped: Input/output error",
                              s.h.app().now() - std::chrono::seconds(12), std::nullopt, false };
                });
            } },
        { "dictation-text",
            [](Stage& s) {
                s.session("ses_1", "Fix the header parser");
                s.update([](Root& r, ui::Window& w, RootCx& cx) {
                    auto placed = dictation::insert_text("Fix this:", 9, "the parser fails on blank headers");
                    r.execute(model::Command::SetComposer { placed.text }, w, cx);
                    r.show_toast(dictation::cap_reached, w, cx);
                });
            } },
    });

}

}
