#!/usr/bin/env bash
# scripts/check-leftovers against processes planted with a marker of their own: one left running
# is named and ended and fails the check; one that ends within the grace, or none, passes.
set -euo pipefail
cd "$(dirname "$0")/../.."
run="check-leftovers-test-$$"
fail() { echo "FAIL: $*" >&2; exit 1; }

QVX_TEST_RUN=$run QVX_TEST_BINARY=planted sleep 60 &
planted=$!
code=0
out=$(scripts/check-leftovers "$run" 0 2>&1) || code=$?
[ $code -eq 1 ] || fail "a process left running passed the check (exit $code): $out"
grep -q "^  $planted (from planted): sleep 60$" <<<"$out" || fail "the planted process is not named: $out"
{ wait $planted || true; } 2>/dev/null
kill -0 $planted 2>/dev/null && fail "the planted process was not ended"

QVX_TEST_RUN=$run sleep 1 &
ending=$!
out=$(scripts/check-leftovers "$run" 10 2>&1) || fail "a process ending within the grace failed the check: $out"
wait $ending

out=$(scripts/check-leftovers "$run" 0 2>&1) || fail "nothing left, yet the check failed: $out"
echo "ok"
