// keys-screens --out DIR: the keyboard's overlays drawn headless from fixture states, one PNG and
// one element list each, until they join the root view's screen table.

#include <app/keys/bindings.hpp>

#include <app/core/testing.hpp>
#include <app/keys/intro.hpp>
#include <app/widgets/icons.hpp>

#include <base/json/value.hpp>

#include <ui/div.hpp>
#include <ui/testing.hpp>
#include <ui/window.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

// Designated initializers name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace std::chrono_literals;
using model::Command;

// A root in a headless window whose text is shaped for real, as the window shows it.
struct Fixture {
    ui::HeadlessApp h { { 1280, 820 }, 1, ui::Shaper::Pango, std::make_shared<icons::Assets>() };
    std::optional<ui::Entity<Root>> root;
    std::optional<MsgRx> rx;
    std::optional<base::Receiver<settings::Stored>> saved;

    Fixture()
    {
        auto [tx, receiver] = base::channel<Msg>();
        rx.emplace(std::move(receiver));
        auto [settings_tx, settings_rx] = base::channel<settings::Stored>();
        saved.emplace(std::move(settings_rx));
        auto [schedules_tx, schedules_rx] = base::channel<std::vector<schedule::Schedule>>();
        RootInputs in {
            .settings_tx = std::move(settings_tx),
            .schedules_tx = std::move(schedules_tx),
            .tx = std::move(tx),
            .snapshot = std::make_shared<Shared<base::json::Value>>(),
            .elements = std::make_shared<Shared<std::vector<a11y::ElementInfo>>>(),
        };
        (void)h.app().open_window({}, [&](ui::Window& window, ui::App& cx) {
            root.emplace(cx.new_entity<Root>([&](RootCx& c) { return Root::build(std::move(in), window, c); }));
            return ui::view(*root);
        });
    }
    Root& r() { return const_cast<Root&>(root->read(h.app())); }
    template<class F>
    auto with(F&& fn)
    {
        ui::Window& w = h.window();
        return root->update(h.app(), [&](Root& r, RootCx& cx) { return fn(r, w, cx); });
    }
};

struct Screen {
    std::string name;
    bool dark = false;
    std::function<void(Fixture&)> set_up;
};

void sessions(Fixture& f)
{
    f.with([](Root& r, ui::Window&, RootCx&) {
        r.model.sessions = {
            { "ses_a", "Fix the parser", false, std::nullopt, false, "/home/me/quill", std::nullopt, 5 },
            { "ses_b", "Write the release notes", false, std::nullopt, true, "/home/me/quill", std::nullopt, 4 },
            { "ses_c", "Sessions list flickers on resize", false, std::nullopt, false, "/home/me/quill", std::nullopt, 3 },
        };
        r.model.active_session_id = "ses_a";
        r.model.projects = { { "/home/me/quill" }, { "/home/me/notes" } };
        r.model.active_project = "/home/me/quill";
    });
}

void run(Fixture& f, Command c)
{
    f.with([&](Root& r, ui::Window& w, RootCx& cx) { r.handle(std::move(c), Root::Toast::none, w, cx); });
    f.h.run_until_parked();
    f.h.draw();
}

std::vector<Screen> screens()
{
    return {
        { "shortcuts", false, [](auto& f) { run(f, Command::OpenShortcuts {}); } },
        { "shortcuts-dark", true, [](auto& f) { run(f, Command::OpenShortcuts {}); } },
        { "palette", false, [](auto& f) { sessions(f); run(f, Command::OpenPalette {}); } },
        { "palette-dark", true, [](auto& f) { sessions(f); run(f, Command::OpenPalette {}); } },
        { "palette-query", false,
            [](auto& f) {
                sessions(f);
                run(f, Command::OpenPalette {});
                f.h.type_text("se");
                f.h.run_until_parked();
                (void)f.h.keystroke("down");
                f.h.run_until_parked();
            } },
        { "palette-empty", false,
            [](auto& f) {
                run(f, Command::OpenPalette {});
                f.h.type_text("zqzq");
                f.h.run_until_parked();
            } },
    };
}

}

int main(int argc, char** argv)
{
    std::filesystem::path out = "keys-screens";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--out")
            out = argv[i + 1];
    std::filesystem::create_directories(out);
    for (auto const& s : screens()) {
        Fixture f;
        bind_keys(f.h.app());
        f.with([&](Root& r, ui::Window&, RootCx&) { r.appearance = s.dark ? ui::Appearance::Dark : ui::Appearance::Light; });
        f.h.draw();
        s.set_up(f);
        f.h.window().refresh();
        f.h.draw();
        f.h.draw(); // the commit of the first frame publishes; the second lists it
        if (auto written = f.h.write_png((out / (s.name + ".png")).string()); !written) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), written.error().message.c_str());
            return 1;
        }
        base::json::Array list;
        for (auto const& e : f.r().a11y.published()->copy())
            list.push_back(base::json::to_value(e));
        std::ofstream(out / (s.name + ".json")) << base::json::write(list) << "\n";
        std::printf("%s\n", (out / (s.name + ".png")).c_str());
    }
    // The intro's scene at points of its timeline.
    struct Moment {
        char const* name;
        float t;
        bool dark;
    };
    for (auto m : { Moment { "intro-0.6", 0.6f, false }, Moment { "intro-1.4", 1.4f, false }, Moment { "intro-2.3", 2.3f, false },
             Moment { "intro-4.8", 4.8f, false }, Moment { "intro-4.8-dark", 4.8f, true } }) {
        ui::HeadlessApp h { { 1280, 820 }, 1, ui::Shaper::Pango, std::make_shared<icons::Assets>() };
        auto t = theme::Theme::resolve(m.dark ? settings::ThemeMode::dark : settings::ThemeMode::light, 15, ui::Appearance::Light);
        auto look = intro::look_of(t, false);
        ui::testing::open_fn_view(h, [&](ui::Window&, ui::App&) -> ui::AnyElement {
            return ui::div()
                .size_full()
                .flex_col()
                .items_center()
                .justify_center()
                .bg(look.background)
                .font_family(std::string(t.fonts.ui))
                .child(intro::scene(look, m.t))
                .take();
        });
        h.draw();
        auto path = out / (std::string(m.name) + ".png");
        if (auto written = h.write_png(path.string()); !written)
            return 1;
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
