#pragma once

// The 68 built-in icons: 24 x 24 stroke drawings served to the UI layer as "icons/<name>.svg".

#include <ui/element.hpp>
#include <ui/geometry.hpp>
#include <ui/media.hpp>
#include <ui/platform.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace icons {

// CamelCase variant, asset name; in enumeration order (the order Assets lists them).
// The table keeps its own rows.
// clang-format off
#define ICONS_LIST(F)                                                                                  \
    F(BrandMark, "brand-mark") F(BookOpen, "book-open") F(Bug, "bug") F(Command, "command")            \
    F(CornerDownLeft, "corner-down-left") F(FileDiff, "file-diff") F(FileText, "file-text")            \
    F(ListChecks, "list-checks") F(ListTree, "list-tree") F(Mic, "mic") F(Monitor, "monitor")          \
    F(Moon, "moon") F(ScanSearch, "scan-search") F(Settings, "settings")                               \
    F(SquareTerminal, "square-terminal") F(TriangleAlert, "triangle-alert") F(Sun, "sun") F(Zap, "zap") \
    F(Check, "check") F(ChevronDown, "chevron-down") F(ChevronUp, "chevron-up") F(Copy, "copy")        \
    F(Folder, "folder") F(FolderPlus, "folder-plus") F(GitBranch, "git-branch") F(History, "history")  \
    F(PanelLeft, "panel-left") F(PanelLeftClose, "panel-left-close") F(Plus, "plus")                   \
    F(RotateCcw, "rotate-ccw") F(Search, "search") F(SlidersHorizontal, "sliders-horizontal")          \
    F(KeyRound, "key-round") F(Sparkles, "sparkles") F(Shield, "shield") F(Server, "server")           \
    F(Puzzle, "puzzle") F(Activity, "activity") F(Keyboard, "keyboard") F(Info, "info") F(X, "x")      \
    F(Ellipsis, "ellipsis") F(ChevronRight, "chevron-right") F(Plug, "plug") F(Clock, "clock")         \
    F(Laptop, "laptop") F(Quorim, "quorim") F(CodeXml, "code-xml") F(Eye, "eye")                       \
    F(FileCode, "file-code") F(List, "list") F(Images, "images") F(FilePen, "file-pen")                \
    F(FilePlus, "file-plus") F(Globe, "globe") F(Bot, "bot")                                           \
    F(MessageCircleQuestion, "message-circle-question") F(Wrench, "wrench") F(Lightbulb, "lightbulb")   \
    F(ChevronLeft, "chevron-left") F(ArrowRight, "arrow-right") F(ArrowLeft, "arrow-left")             \
    F(RotateCw, "rotate-cw") F(ExternalLink, "external-link") F(ListOrdered, "list-ordered")           \
    F(PanelRight, "panel-right") F(Terminal, "terminal") F(GitFork, "git-fork")
// clang-format on

#define ICONS_VARIANT(Name, file) Name,
enum class Icon : std::uint8_t { ICONS_LIST(ICONS_VARIANT) };
#undef ICONS_VARIANT

inline constexpr std::size_t count = 68;

// "icons/check.svg".
std::string_view path(Icon icon);
std::string_view name(Icon icon);
// The SVG document, static: never copied.
std::string_view document(Icon icon);
std::array<Icon, count> const& all();

// The icon at size x size pixels, neither growing nor shrinking, its strokes in `color`.
ui::Svg icon(Icon i, ui::Hsla color, float size);

// The program's asset source: the icons by exact path, and the masks the build made of some.
class Assets final : public ui::AssetSource {
public:
    std::optional<std::span<std::uint8_t const>> load(std::string const& path) const override;
    std::vector<std::string> list(std::string const& prefix) const override;
    // The masks the build made (baked_icons.hpp).
    std::span<std::uint8_t const> mask(std::string const& path, int width, int height) const override;
};

}
