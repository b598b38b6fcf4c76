#pragma once

// The named screens of the window, drawn headless from fixture states of the view model: a
// table every folder adds its screens to, and the rendering of one screen to a picture and its
// element list.

#include <app/shell/testing.hpp>

#include <api/view_state.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace screens {

// The root in a headless window with the real fonts and icons, and helpers to set up states.
struct Stage : core_testing::RootFixture {
    explicit Stage(ui::Size size);

    // Reads only; a screen sets the model through set or update.
    model::ViewModel const& vm() { return r().model(); }
    // A listed session made active; the engine is connected.
    void session(std::string id, std::string title, bool running = false);
    // A message of text parts appended to the active transcript; more of it is set through set.
    model::Message const& message(std::string id, std::string role, std::vector<std::string> texts);
    // Runs fn inside an update of the root.
    void update(std::function<void(Root&, ui::Window&, RootCx&)> fn);
};

struct Screen {
    std::string name; // "empty-state": the files are empty-state-light.png and .json, and -dark
    std::function<void(Stage&)> arrange;
    ui::Size size { 1280, 820 };
};

// Adds screens to the table when the program starts: one static object per folder's file.
struct Add {
    explicit Add(std::vector<Screen> screens);
};
// Every screen added, in the order the files added them, each file's in its own order.
std::vector<Screen> const& table();

enum class Look : std::uint8_t { light, dark };
std::string_view name(Look);

// A text drawn wider than the area that shows it.
struct Overflow {
    std::string text;
    ui::Bounds drawn;
    ui::Bounds clip;
};

struct Rendered {
    std::vector<a11y::ElementInfo> elements;
    std::vector<Overflow> overflows;
    std::vector<std::string> texts; // every text drawn, in paint order
    std::vector<std::string> tab_order; // the focusable controls in keyboard order
};

// Draws the screen in the look; with a folder, writes "<name>-<look>.png" and ".json" into it.
Rendered render(Screen const&, Look, std::optional<std::filesystem::path> folder = std::nullopt);
// The element list as the automation socket answers it: {"elements": [...]}.
base::json::Value elements_json(std::vector<a11y::ElementInfo> const&);

}
