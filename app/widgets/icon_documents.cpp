// The icons' documents and names, apart from the UI: the build's mask step (bake_icons.cpp) reads them
// before the widgets' library is made.

#include <app/widgets/icons.hpp>

namespace icons {

// The documents the icon package gives us, by name (generated from the installed package).
std::string_view lucide_document(std::string_view name);

namespace {

    // Drawn by us in the package's stroke style: a chevron and a cross, a little bolder.
    constexpr std::string_view brand_mark
        = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round">
  <path d="m4 6 6 6-6 6" />
  <path d="m14 9 6 6" />
  <path d="m20 9-6 6" />
</svg>
)svg";

    // A neutral browser mark: a compass needle in a ring.
    constexpr std::string_view quorim
        = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
  <circle cx="12" cy="12" r="10" />
  <path d="m16 8-2.5 5.5L8 16l2.5-5.5Z" />
</svg>
)svg";

    struct Entry {
        Icon icon;
        std::string_view name;
        std::string_view path;
        std::string_view document;
    };

#define ICONS_ENTRY(Name, file) { Icon::Name, file, "icons/" file ".svg", {} },

    std::array<Entry, count> const& entries()
    {
        static std::array<Entry, count> const table = [] {
            std::array<Entry, count> t { { ICONS_LIST(ICONS_ENTRY) } };
            for (auto& e : t)
                e.document = e.icon == Icon::BrandMark ? brand_mark
                    : e.icon == Icon::Quorim           ? quorim
                                                       : lucide_document(e.name);
            return t;
        }();
        return table;
    }

#undef ICONS_ENTRY

    static_assert(std::size_t(Icon::GitFork) + 1 == count, "one row per icon");

}

std::string_view path(Icon icon)
{
    return entries()[std::size_t(icon)].path;
}

std::string_view name(Icon icon)
{
    return entries()[std::size_t(icon)].name;
}

std::string_view document(Icon icon)
{
    return entries()[std::size_t(icon)].document;
}

std::array<Icon, count> const& all()
{
    static std::array<Icon, count> const every = [] {
        std::array<Icon, count> a {};
        for (std::size_t i = 0; i < count; ++i)
            a[i] = Icon(i);
        return a;
    }();
    return every;
}

}
