#!/usr/bin/env bash
# scripts/check-dangling against sources planted in a tree of its own, compiled through a batch file
# as the build's unity batches are and alone: a view of value_or's copy, of a function's vector, of
# a sum of strings and of Boost's string view, and an object read after its move, each fail and name
# the planted file and line, also in a unit clang reads in part (which is said); the same silenced
# with a reason passes; a second run reads the findings from the cache; the mended sources pass.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$(mktemp -d "${TMPDIR:-/tmp}/check-dangling-test.XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/app/planted" "$tree/build/app/batches"
cp scripts/check-dangling "$tree/scripts/"
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$tree/app/planted/views.cpp" <<'EOF'
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/core/detail/string_view.hpp>

namespace {
std::vector<int> numbers() { return { 1, 2, 3 }; }
}

std::size_t views(std::optional<std::string> const& id, std::string const& a, std::string const& b)
{
    std::string_view message;
    message = id.value_or("");
    std::span<int const> all = numbers();
    std::string_view both = a + b;
    boost::core::string_view boosted = std::string(a);
    return message.size() + all.size() + both.size() + boosted.size();
}
EOF
cat >"$tree/app/planted/moves.cpp" <<'EOF'
#include <string>
#include <utility>

std::size_t moves(std::string text, std::string other)
{
    std::string kept = std::move(text);
    std::size_t n = text.size();
    std::string also = std::move(other);
    // NOLINTNEXTLINE(bugprone-use-after-move): planted, silenced with its reason
    return n + kept.size() + other.size() + also.size();
}
EOF
cat >"$tree/app/planted/alone.cpp" <<'EOF'
#include <string>
#include <string_view>
#if defined(__clang__)
#error planted: what GCC takes and clang does not
#endif

std::string name();

std::size_t alone()
{
    std::string_view shown = name();
    return shown.size();
}
EOF
printf '#include <app/planted/views.cpp>\n#include <app/planted/moves.cpp>\n' >"$tree/build/app/batches/planted_0.cpp"
command() {
    printf '{"directory": "%s/build", "file": "%s", "command": "c++ -std=c++23 -I%s -c %s -o %s.o"}' \
        "$tree" "$1" "$tree" "$1" "$(basename "$1")"
}
printf '[%s,\n%s]\n' "$(command "$tree/build/app/batches/planted_0.cpp")" "$(command "$tree/app/planted/alone.cpp")" \
    >"$tree/build/compile_commands.json"

run() {
    code=0
    out=$(QVX_DANGLING_CACHE="$tree/cache" QVX_JOBS=2 "$tree/scripts/check-dangling" 2>&1) || code=$?
}
# finds LINE CHECK WHY: the run names app/planted/FILE:LINE under CHECK.
finds() {
    grep -q "^app/planted/$1:[0-9]*: warning: .*\[$2\]" <<<"$out" || fail "$3 is not found: $out"
}

run
[ $code -eq 1 ] || fail "the planted sources passed the check: $out"
finds views.cpp:16 bugprone-dangling-handle "a view assigned value_or's copy"
finds views.cpp:17 bugprone-dangling-handle "a span of a function's vector"
finds views.cpp:18 bugprone-dangling-handle "a view of a sum of strings"
finds views.cpp:19 bugprone-dangling-handle "Boost's string view of a temporary"
finds moves.cpp:7 bugprone-use-after-move "an object read after its move"
finds alone.cpp:11 bugprone-dangling-handle "a view of a function's string, in a unit clang reads in part"
grep -q "^app/planted/moves.cpp:10:" <<<"$out" && fail "a finding silenced with its reason is named: $out"
grep -q "^check-dangling: app/planted/alone.cpp read in part, clang's first error: app/planted/alone.cpp:4:" <<<"$out" \
    || fail "the unit clang reads in part is not said: $out"
grep -q "batches" <<<"$out" && fail "a finding names the batch file, not its source: $out"
grep -q "check-dangling: 2 units (0 known from the cache, 1 read in part), 9 findings" <<<"$out" || fail "the tally: $out"

run
[ $code -eq 1 ] || fail "the second run passed: $out"
grep -q "check-dangling: 2 units (2 known from the cache, 1 read in part), 9 findings" <<<"$out" || fail "the cache: $out"
finds views.cpp:16 bugprone-dangling-handle "a view assigned value_or's copy, read from the cache"

sed -i 's/std::string_view message;/std::string message;/; s/std::span<int const> all/std::vector<int> all/;
    s/std::string_view both/std::string both/; s/boost::core::string_view boosted/std::string boosted/' \
    "$tree/app/planted/views.cpp"
sed -i 's/std::move(text)/text/; s/std::move(other)/other/' "$tree/app/planted/moves.cpp"
sed -i 's/std::string_view shown/std::string shown/' "$tree/app/planted/alone.cpp"
run
[ $code -eq 0 ] || fail "the mended sources fail the check: $out"
echo "check_dangling_test: passed"
