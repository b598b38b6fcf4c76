#pragma once

// What the keyboard's overlays share: key caps, and the groups of the shortcuts overlay. The overlays are
// drawn by the root view; the focus they take and give back is the overlay store's (app/core/overlays.hpp).

#include <app/core/a11y.hpp>
#include <app/model/keymap.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <string>
#include <string_view>

namespace keys {

// One key cap: at least 22 by 22, padded 6 at the sides, a one-pixel border rounded by 5.
ui::Div key_cap(std::string text, theme::Theme const&);

// One group of the keyboard shortcuts overlay: the key table's rows of the group under `heading`,
// each labelled in the registry.
ui::Div shortcuts_group(a11y::A11y const&, theme::Theme const&, std::string_view heading, keymap::KeyGroup);

}
