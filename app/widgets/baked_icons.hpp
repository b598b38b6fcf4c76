#pragma once

// The icons' masks made by the build (bake_icons.cpp, a step of it, through the renderer the frame
// draws with, so the bytes are the frame's): those the home screen draws, at the sizes it draws
// them, at the window's usual scales. Its first frame draws them without opening librsvg.

#include <app/widgets/icons.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace icons::baked {

// An icon and the size it is drawn at, in logical pixels.
struct Drawn {
    Icon icon;
    int size = 0;
};

// The home screen's icons in the order it draws them (one drawn at two sizes is named twice).
inline constexpr Drawn home[]
    = { { Icon::PanelLeft, 16 }, { Icon::BrandMark, 22 }, { Icon::FolderPlus, 16 }, { Icon::Plus, 16 },
          { Icon::GitBranch, 14 }, { Icon::Search, 16 }, { Icon::History, 16 }, { Icon::Plug, 16 },
          { Icon::Clock, 16 }, { Icon::Ellipsis, 16 }, { Icon::ChevronDown, 12 }, { Icon::Folder, 13 },
          { Icon::Plus, 14 }, { Icon::ChevronDown, 14 }, { Icon::PanelRight, 17 }, { Icon::Terminal, 17 },
          { Icon::FileDiff, 17 }, { Icon::Globe, 17 }, { Icon::ListChecks, 17 }, { Icon::Folder, 16 },
          { Icon::ChevronDown, 13 }, { Icon::Bug, 16 }, { Icon::Sparkles, 16 }, { Icon::ScanSearch, 16 },
          { Icon::BookOpen, 16 }, { Icon::Plus, 17 }, { Icon::CornerDownLeft, 17 }, { Icon::Mic, 17 },
          { Icon::Laptop, 16 }, { Icon::Lightbulb, 16 }, { Icon::Monitor, 16 }, { Icon::ChevronRight, 13 } };

// The scales the masks are made at: a window's is 1, or 2 on a dense screen; at another (GDK_SCALE 3,
// an Xft.dpi between) the frame makes them.
inline constexpr int scales[] = { 1, 2 };

// A mask: width x height bytes of coverage, row after row.
struct Mask {
    Icon icon;
    int width = 0, height = 0;
    std::uint8_t const* coverage = nullptr;
};

// Every mask made, one per icon and device size; none where the build could not open librsvg.
std::span<Mask const> masks();
// The mask of the icon at `path` at a device size; empty when the build made none.
std::span<std::uint8_t const> mask(std::string_view path, int width, int height);

}
