#pragma once

// The application records' table of cases: each value read as a typed reply is, parsed and then made whole.

#include <api/json.hpp>

#include <tests/support/case_table.hpp>

namespace qvx_api::testing {

inline constexpr test_support::cases::Runner run_cases { qvx_api::json::whole };

}
