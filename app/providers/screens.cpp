// The providers dialog's screens: loading, the list, a search, a key being typed, a save under way,
// a refusal and a stored key.

#include "screen.hpp"

#include <app/widgets/text_field.hpp>

namespace providers_screens {
namespace {

    using screens::Stage;

    void opened(Stage& s, bool listed)
    {
        s.set([](Root& r) { r.model.active_project = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.update([](Root& r, ui::Window& w, RootCx& cx) {
            (void)r.execute(model::Command::OpenProviders {}, w, cx);
            r.overlays.request(Overlay::providers, FocusRequest::none);
        });
        if (listed)
            s.set([](Root& r) {
                auto& d = r.model.providers_dialog;
                d.loading = false;
                d.loaded = true;
                r.model.providers = { { "initech", "Initech", false }, { "acme", "Acme", true },
                    { "globex", "Globex", false },
                    { "umbrella", "Umbrella Research Cloud Platform", false } };
            });
    }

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
                    r.model.providers_dialog.loading = false;
                    r.model.providers_dialog.loaded = true;
                });
            } },
        { "providers-key", [](Stage& s) { keying(s, "sk-example-123"); } },
        { "providers-saving",
            [](Stage& s) {
                keying(s, "sk-example-123");
                s.set([](Root& r) { r.model.providers_dialog.saving = "globex"; });
            } },
        { "providers-refused",
            [](Stage& s) {
                keying(s, "bad-key");
                s.set([](Root& r) {
                    r.model.providers_dialog.error = "Could not save the key: Globex refused the key";
                });
            } },
        { "providers-connected",
            [](Stage& s) {
                opened(s, true);
                s.set([](Root& r) {
                    r.model.providers[2].connected = true;
                    r.model.providers_dialog.notice = "Globex connected";
                });
            } },
    });

}

}
