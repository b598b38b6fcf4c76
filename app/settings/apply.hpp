#pragma once

// Storing one setting's change into the eight settings.

#include <app/model/setting_change.hpp>
#include <app/model/settings.hpp>

namespace settings {

// True when the value differed from the one held before.
bool apply(Settings&, SettingChange const&);

}
