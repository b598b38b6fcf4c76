#pragma once

// The records' tests run on the one case table of base/json.

#include <base/json/case_table.hpp>

namespace velquin::types::testing {
using namespace base::json::testing;
}
