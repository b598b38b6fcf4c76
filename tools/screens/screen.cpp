/*
 * Builds a headless root view for each named screen, draws it and reads back what was painted.
 * Static Add objects fill one table before main runs, and render then takes a screen from it. Each
 * render makes a fresh Stage, so no state carries over: the theme is set first, then the screen's
 * arrange runs, then come two rounds of publish and draw. Elements, tab order, overflows and texts
 * are read from the stage after the last draw, and files are written only when a folder is given.
 */
#include "screen.hpp"

#include <app/model/clock.hpp>
#include <app/model/testing.hpp>
#include <app/widgets/icons.hpp>

#include <ui/text/shaper.hpp>

#include <cstdio>
#include <fstream>

namespace screens {

namespace {

    // A static inside the function is built on the first call, so an Add in another source file
    // can push into the table whatever order the files' statics start in.
    std::vector<Screen>& screens()
    {
        static std::vector<Screen> all;
        return all;
    }

    std::vector<Overflow> overflows(ui::Scene const& scene, ui::Size window)
    {
        std::vector<Overflow> out;
        ui::Bounds whole { { 0, 0 }, window };
        for (auto const& e : scene.entries()) {
            auto const* text = std::get_if<ui::TextPrimitive>(&e.primitive);
            if (!text || !text->text)
                continue;
            float height
                = static_cast<float>(std::max<std::size_t>(text->text->rows.size(), 1)) * text->line_height;
            ui::Bounds drawn { text->origin, { text->text->width(), height } };
            // Cut to the window too, since a mask may reach past its edge.
            ui::Bounds clip = e.content_mask.intersect(whole);
            // Scrolled out of view on the vertical axis: not shown, so nothing overflows.
            if (drawn.bottom() <= clip.top() || drawn.top() >= clip.bottom())
                continue;
            // Half a pixel of slack on each side: against a clip ending at 100, text ending at
            // 100.4 passes and 100.6 is reported.
            if (drawn.left() < clip.left() - 0.5f || drawn.right() > clip.right() + 0.5f)
                out.push_back({ text->text->text, drawn, clip });
        }
        return out;
    }

}

Stage::Stage(ui::Size size)
    : RootFixture({}, {}, size, ui::Shaper::Pango, std::make_shared<icons::Assets>())
{
    set([&](Root& r) {
        model::Testing::server(r.model()).status = model::ServerStatus::ready;
        model::Testing::intro(r.model()).seen = true;
    });
}

void Stage::session(std::string id, std::string title, bool running)
{
    set([&](Root& r) {
        auto& m = r.model();
        model::SessionRow row;
        row.id = id;
        row.title = std::move(title);
        row.running = running;
        row.directory = m.active_project();
        row.updated = model::now_ms() - 2 * 60'000; // touched a moment ago, as a session being worked on
        model::Testing::sessions(m).push_back(std::move(row));
        model::Testing::active_session_id(m) = std::move(id);
    });
}

model::Message const& Stage::message(std::string id, std::string role, std::vector<std::string> texts)
{
    model::Message m;
    m.id = std::move(id);
    m.role = std::move(role);
    for (auto& t : texts) {
        // Numbered by the parts already stored, so the id must be made before the push: message
        // "m1" with two texts gets m1-p0 and m1-p1.
        m.part_ids.push_back(m.id + "-p" + std::to_string(m.parts.size()));
        m.parts.push_back(model::TextPart { std::move(t) });
    }
    // The spelled-out return type keeps this a reference into the transcript; a deduced one would
    // be a copy.
    return set([&](Root& r) -> model::Message const& {
        model::Testing::transcript(r.model()).push_back(std::move(m));
        return r.model().transcript().back();
    });
}

void Stage::update(std::function<void(Root&, ui::Window&, RootCx&)> fn)
{
    with([&](Root& r, ui::Window& w, RootCx& cx) { fn(r, w, cx); });
}

Add::Add(std::vector<Screen> list)
{
    for (auto& s : list)
        screens().push_back(std::move(s));
}

std::vector<Screen> const& table()
{
    return screens();
}

std::string_view name(Look look)
{
    return look == Look::dark ? "dark" : "light";
}

base::json::Value elements_json(std::vector<a11y::ElementInfo> const& elements)
{
    base::json::Array list;
    for (auto const& e : elements) {
        base::json::Value v;
        json_write(e, v);
        list.push_back(std::move(v));
    }
    base::json::Object o;
    o.emplace("elements", std::move(list));
    return o;
}

Rendered render(Screen const& screen, Look look, std::optional<std::filesystem::path> folder)
{
    Stage stage(screen.size);
    stage.set([&](Root& r) {
        model::Testing::settings(r.model()).user.theme
            = look == Look::dark ? settings::ThemeMode::dark : settings::ThemeMode::light;
    });
    // A screen without arrange shows the stage as its constructor left it; calling an empty
    // std::function would throw.
    if (screen.arrange)
        screen.arrange(stage);
    // Two frames: the first measures rows and places popovers, the second draws with last frame's layout.
    // Pictures decode on workers; a screen waits for them, so it shows them as a moment later would.
    for (int i = 0; i < 2; ++i) {
        stage.update([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
        if (!stage.h.settle_pictures())
            std::fprintf(stderr, "qvx-screens: %s: pictures still decoding\n", screen.name.c_str());
        stage.h.draw();
    }
    stage.h.settle_pictures();
    Rendered out;
    // Copied, because the stage and all it owns end with this call.
    out.elements = stage.r().a11y().published()->copy();
    out.tab_order = stage.r().a11y().tab_order();
    ui::Scene const& scene = stage.h.window().scene();
    out.overflows = overflows(scene, screen.size);
    for (auto const& t : stage.h.window().scene_text())
        out.texts.push_back(t.text);
    if (folder) {
        // The extension is appended to the string below, so a dot in a screen's name is kept.
        auto base = *folder / (screen.name + "-" + std::string(name(look)));
        if (auto written = stage.h.write_png(base.string() + ".png"); !written)
            std::fprintf(stderr, "qvx-screens: cannot write %s.png: %s\n", base.c_str(),
                written.error().text().c_str());
        std::ofstream json(base.string() + ".json");
        json << base::json::write(elements_json(out.elements)) << "\n";
    }
    return out;
}

}
