#pragma once

// The least work that draws a frame's scene: everything that can be made before the frame is made in
// the constructor (layouts are shaped already; shadows' blurred masks, icons' and pictures' surfaces at
// their drawn size, which rows of a text its clip lets through, what an opaque box hides), and draw()
// puts the pixels down straight with cairo at scale 1, without damage, fingerprints or caches.

#include <ui/scene.hpp>

#include <cairo.h>

#include <memory>
#include <variant>
#include <vector>

namespace bench {

class Floor {
public:
    Floor(ui::Scene scene, ui::Size size);
    ~Floor();
    Floor(Floor const&) = delete;
    Floor& operator=(Floor const&) = delete;

    void draw() const;
    ui::Scene const& scene() const { return m_scene; }
    // The share of pixels of the last draw() any of whose channels differ from `frame`'s by more than
    // `levels`.
    double differing(ui::RasterImage const& frame, int levels) const;

    // A device rectangle.
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // An entry drawn inside its content mask, or `clip` unset where nothing of it reaches past.
    struct Clipped {
        bool clip = false;
        ui::Bounds mask;
    };
    struct QuadStep {
        ui::Quad quad;
        float opacity;
        Clipped clip;
    };
    // The blurred mask outside its solid inside and what the box over it hides, and the solid inside
    // filled plain.
    struct ShadowStep {
        cairo_surface_t* mask;
        int x, y;
        ui::Hsla color;
        float opacity;
        std::vector<Rect> ring, solid;
        Clipped clip;
    };
    // Rows [first, last) of a text, clipped to the mask where they cross it.
    struct TextStep {
        ui::TextPrimitive const* text;
        std::size_t first, last;
        float opacity;
        Clipped clip;
    };
    struct SpriteStep {
        cairo_surface_t* mask;
        cairo_matrix_t matrix;
        ui::Hsla color;
        float opacity;
        Clipped clip;
    };
    struct PictureStep {
        ui::Picture const* picture;
        cairo_surface_t* image;
        float opacity;
        Clipped clip;
    };
    struct PathStep {
        ui::PathPrimitive const* path;
        float opacity;
        Clipped clip;
    };
    using Step = std::variant<QuadStep, ShadowStep, TextStep, SpriteStep, PictureStep, PathStep>;

private:
    void prepare_shadow(std::size_t i, ui::Shadow const& shadow, Clipped clip);
    void prepare_text(ui::Scene::Entry const& e, ui::TextPrimitive const& t);
    cairo_surface_t* keep(std::shared_ptr<ui::RasterImage const> image);

    ui::Scene m_scene;
    ui::Size m_size;
    cairo_surface_t* m_surface;
    bool m_clear = true; // false when an opaque box covers the whole surface
    std::vector<Step> m_steps;
    std::vector<std::shared_ptr<ui::RasterImage const>> m_images; // the surfaces' pixels
    std::vector<cairo_surface_t*> m_kept;
};

}
