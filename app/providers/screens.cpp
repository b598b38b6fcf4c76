// The providers dialog's screens: loading, the list, a search, a key being typed, a save under way,
// a refusal and a stored key.

#include "screen.hpp"

#include <app/model/testing.hpp>
#include <app/providers/testing.hpp>
#include <app/widgets/text_field.hpp>

namespace providers_screens {
namespace {

    using providers::Testing;
    using screens::Stage;

    // With `listed` false the dialog's records stay as the open command left them. With true, four
    // entries and the finished-load flags are written straight into the state, in place of a list
    // job's answer.
    void opened(Stage& s, bool listed)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.update([](Root& r, ui::Window& w, RootCx& cx) {
            (void)r.execute(model::Command::OpenProviders {}, w, cx);
            r.overlays().request(Overlay::providers, FocusRequest::none);
        });
        if (listed)
            s.set([](Root& r) {
                auto& st = Testing::state(r.providers);
                st.dialog.loading = false;
                st.dialog.loaded = true;
                // Stored order differs from shown order: `visible()` puts the connected Acme
                // first, then Globex, Initech and Umbrella.
                st.list = { { "initech", "Initech", false }, { "acme", "Acme", true },
                    { "globex", "Globex", false },
                    { "umbrella", "Umbrella Research Cloud Platform", false } };
            });
    }

    // The list must be filled first, because the key field is drawn only inside the row of a
    // listed provider.
    void keying(Stage& s, std::string typed)
    {
        opened(s, true);
        s.update([](Root& r, ui::Window&, RootCx& cx) { r.providers.start_key_entry(r, "globex", cx); });
        // The next frame focuses the field, which then takes the typing.
        s.h.draw();
        s.h.type_text(typed);
    }

    screens::Add const added({
        { "providers-loading", [](Stage& s) { opened(s, false); } },
        { "providers", [](Stage& s) { opened(s, true); } },
        { "providers-empty",
            [](Stage& s) {
                opened(s, false);
                s.set([](Root& r) {
                    auto& d = Testing::state(r.providers).dialog;
                    // Loaded with no entries makes the body say that the server lists no
                    // providers.
                    d.loading = false;
                    d.loaded = true;
                });
            } },
        { "providers-key", [](Stage& s) { keying(s, "sk-example-123"); } },
        { "providers-saving",
            [](Stage& s) {
                keying(s, "sk-example-123");
                // Set after the typing, so the field is already open and filled when Save is
                // dimmed and the status line names Globex.
                s.set([](Root& r) { Testing::state(r.providers).dialog.saving = "globex"; });
            } },
        { "providers-refused",
            [](Stage& s) {
                keying(s, "bad-key");
                s.set([](Root& r) {
                    // `editing` is untouched, so the key field stays open under the error, as
                    // after a refused save.
                    Testing::state(r.providers).dialog.error
                        = "Could not save the key: Globex refused the key";
                });
            } },
        { "providers-connected",
            [](Stage& s) {
                opened(s, true);
                s.set([](Root& r) {
                    auto& st = Testing::state(r.providers);
                    // Index 2 is Globex in the stored order set by `opened()`, not a position on
                    // screen.
                    st.list[2].connected = true;
                    st.dialog.notice = "Globex connected";
                });
            } },
    });

}

}
