/*
 * Makes icon elements that refer to their drawing by asset path, and answers the requests for
 * those paths with documents, listings and ready-made masks.
 */
#include <app/widgets/baked_icons.hpp>
#include <app/widgets/icons.hpp>

namespace icons {

ui::Svg icon(Icon i, ui::Hsla color, float size)
{
    return ui::svg(std::string(path(i))).size(ui::px(size)).flex_none().text_color(color);
}

std::optional<std::span<std::uint8_t const>> Assets::load(std::string const& p) const
{
    // The whole path must match, case included; the span points into the static document, so the
    // caller has nothing to free.
    for (auto i : all())
        if (path(i) == p) {
            auto doc = document(i);
            return std::span(reinterpret_cast<std::uint8_t const*>(doc.data()), doc.size());
        }
    return std::nullopt;
}

std::vector<std::string> Assets::list(std::string const& prefix) const
{
    std::vector<std::string> out;
    for (auto i : all())
        if (path(i).starts_with(prefix))
            out.emplace_back(path(i));
    return out;
}

std::span<std::uint8_t const> Assets::mask(std::string const& p, int width, int height) const
{
    return baked::mask(p, width, height);
}

namespace baked {

    std::span<std::uint8_t const> mask(std::string_view p, int width, int height)
    {
        // Both sides must match exactly, as masks are not scaled; an empty span means there is
        // none. Otherwise it holds one byte per pixel.
        for (auto const& m : masks())
            if (m.width == width && m.height == height && path(m.icon) == p)
                return { m.coverage, std::size_t(width) * std::size_t(height) };
        return {};
    }

}

}
