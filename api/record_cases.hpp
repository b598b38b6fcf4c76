#pragma once

// The application's records run on the one case table of base/json, their value path
// being the one a typed reply takes: parsed, then made whole.

#include <api/json.hpp>

#include <base/json/case_table.hpp>

namespace qvx_api::testing {

using base::json::testing::Case;

inline void run(std::vector<Case> const& cases) { base::json::testing::run(cases, json::whole); }

}
