#pragma once

// The lightbox: one picture of another pane shown large over the window, with its zoom steps.
// The composer's chips, the transcript's pictures and the file pane open it through the services
// (`Services::open_lightbox`).

#include <app/core/lightbox_image.hpp>

#include <ui/element.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace views {
struct Frame;
}

namespace lightbox {

// The picture shown, its name and size, and its zoom.
struct Shown {
    LightboxImage picture;
    std::string name;
    float natural_width = 0;
    float natural_height = 0;
    bool size_known = false;
    float zoom = 0; // 0 fits, 1 is 100 %, 2 is 200 %
};

class Lightbox {
public:
    // Shows a picture, fitted, in place of any shown; its size counts only when both sides are
    // above 0.
    void open(LightboxImage picture, std::string name, std::optional<std::pair<float, float>> natural_size);
    void close() { m_shown.reset(); }
    bool is_open() const { return m_shown.has_value(); }
    // What is shown, none while closed.
    Shown const* shown() const { return m_shown ? &*m_shown : nullptr; }

    // The backdrop and the picture with its bar, drawn above everything else; none while closed.
    std::vector<ui::AnyElement> render(views::Frame&);

private:
    std::optional<Shown> m_shown;
};

// "−": 200 % to 100 %, 100 % to fit. "+": fit to 100 %, 100 % to 200 %. A click on the picture
// cycles fit, 100 %, 200 %.
float zoom_out(float z);
float zoom_in(float z);
float cycle(float z);

// The drawn scale: the zoom, or fitting into the viewport less the bar and margins, never above 1.
float scale_of(float zoom, float width, float height, float vw, float vh);
// "Fit", or the percentage as a whole number and "%".
std::string zoom_label(float zoom);

}
