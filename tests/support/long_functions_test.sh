#!/usr/bin/env bash
# scripts/long-functions against functions planted in a copy of app/: an 80-line function fails
# and is named, declared `extern "C"` on its own or in a linkage block as much as in a namespace,
# or after macro calls; a 60-line one passes; the copy without plants passes. An allowed function
# passes up to its allowed length; an allowance for a function gone or back within the limit fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
copy=$(mktemp -d "${TMPDIR:-/tmp}/long-functions-test.XXXXXX")
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/scripts"
cp -r app "$copy"/
cp scripts/long-functions "$copy/scripts/"
fail() { echo "FAIL: $*" >&2; exit 1; }

# body N: N lines of a function body's statements.
body() {
    local i
    for ((i = 0; i < $1; ++i)); do
        printf '    total += %d;\n' "$i"
    done
}

passes() {
    local out
    out=$("$copy/scripts/long-functions" 2>&1) || fail "$1: the check failed: $out"
}

# plant NAME LINES HEAD TAIL WHY: a function of LINES lines (from HEAD's first line to its closing
# brace) fails the check and is named, with its length.
plant() {
    local name=$1 lines=$2 head=$3 tail=$4 why=$5 out code=0 file=app/planted.cpp
    {
        printf '%s\n' "$head"
        body $((lines - 2))
        printf '}\n%s' "$tail"
    } >"$copy/$file"
    out=$("$copy/scripts/long-functions" 2>&1) || code=$?
    rm "$copy/$file"
    [ $code -eq 1 ] || fail "$why passed the check"
    grep -q "^$file:[0-9]*: $name: $lines lines$" <<<"$out" || fail "$why: not named with its length: $out"
}

passes "the sources as they are"
plant planted 80 'extern "C" void planted(int total) {' '' "an extern \"C\" function"
plant planted 80 'extern "C" [[gnu::visibility("default")]] void planted(int total) {' '' \
    "an extern \"C\" function with an attribute"
plant planted 80 $'extern "C" {\nvoid planted(int total) {' $'}\n' "a function in an extern \"C\" block"
plant planted 80 $'namespace {\nvoid planted(int total) {' $'}\n' "a function in a namespace"
plant planted 80 $'TABLE_ROW(Kind)\nTABLE_ROW(Other, "other")\n\nvoid planted(int total) {' '' \
    "a function after macro calls"

# An allowance holds a function to its length.
allow="$copy/scripts/long-functions.allow"
{
    printf '%s\n' 'void planted(int total) {'
    body 78
    printf '}\n'
} >"$copy/app/planted.cpp"
printf '# allowed\napp/planted.cpp planted 80\n' >"$allow"
passes "an allowed function at its length"
printf 'app/planted.cpp planted 79\n' >"$allow"
out=$("$copy/scripts/long-functions" 2>&1) && fail "an allowed function past its length passed"
grep -q "planted: 80 lines, past the 79" <<<"$out" || fail "the grown function is not named: $out"
rm "$copy/app/planted.cpp"
printf 'app/planted.cpp planted 80\n' >"$allow"
out=$("$copy/scripts/long-functions" 2>&1) && fail "a stale allowance passed"
grep -q "long-functions.allow:1: app/planted.cpp planted: gone" <<<"$out" || fail "the stale line is not named: $out"
rm "$allow"

# At the limit it passes.
{
    printf '%s\n' 'extern "C" void planted(int total) {'
    body 58
    printf '}\n'
} >"$copy/app/planted.cpp"
passes "an extern \"C\" function of 60 lines"
echo "ok"
