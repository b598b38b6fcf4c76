/*
 * Steps the zoom and turns it into a drawing scale and a label, where 0 stands for fitted to the
 * view.
 */
#include <app/lightbox/lightbox.hpp>

#include <algorithm>
#include <cmath>

namespace lightbox {

float zoom_out(float z)
{
    return z > 1 ? 1 : 0;
}
float zoom_in(float z)
{
    return z > 0 ? 2 : 1;
}
float cycle(float z)
{
    return z <= 0 ? 1 : z < 2 ? 2 : 0;
}

float scale_of(float zoom, float width, float height, float vw, float vh)
{
    if (zoom > 0)
        return zoom;
    float across = std::max(vw - 96, 80.0f) / width;
    float down = std::max(vh - 128, 80.0f) / height;
    // A NaN ratio is passed over so the other side decides; with both NaN the scale is 1.
    float fit = std::isnan(across) ? down : std::isnan(down) ? across : std::min(across, down);
    return std::isnan(fit) ? 1 : std::min(fit, 1.0f);
}

std::string zoom_label(float zoom)
{
    if (zoom <= 0)
        return "Fit";
    return std::to_string(static_cast<long long>(std::lround(zoom * 100))) + "%";
}

}
