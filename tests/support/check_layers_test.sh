#!/usr/bin/env bash
# scripts/check-layers against includes planted in a copy of the sources: each way of reaching up
# or sideways fails and names the planted file, in app/ and between the layers below it; a test
# target may include what it draws, however CMake names its sources; the copy without plants
# passes.
set -euo pipefail
cd "$(dirname "$0")/../.."
copy=$(mktemp -d "${TMPDIR:-/tmp}/check-layers-test.XXXXXX")
trap 'rm -rf "$copy"' EXIT
cp -r app base sdk api ui tools tests cmake scripts CMakeLists.txt "$copy"/
fail() { echo "FAIL: $*" >&2; exit 1; }

passes() {
    local out
    out=$("$copy/scripts/check-layers" 2>&1) || fail "$1: the check failed: $out"
}

# plant FILE TEXT WHY: the check fails naming FILE while it holds TEXT.
plant() {
    local file=$1 text=$2 why=$3 out code=0
    mkdir -p "$(dirname "$copy/$file")"
    printf '%s\n' "$text" >"$copy/$file"
    out=$("$copy/scripts/check-layers" 2>&1) || code=$?
    rm "$copy/$file"
    [ $code -eq 1 ] || fail "$why passed the check: $file: $text"
    grep -q "^$file:1: includes " <<<"$out" || fail "$why: the failure does not name $file: $out"
}

passes "the sources as they are"
plant app/sidebar/planted.cpp '#include "../shell/root.hpp"' "a quoted relative include of the shell"
plant app/sidebar/planted.cpp '#include "../conversation/attach.hpp"' "a quoted relative include of another feature"
plant app/model/planted.cpp '#include "../views/regions.hpp"' "a quoted relative include from the view model up"
plant app/sidebar/screens_planted.cpp '#include <app/shell/root.hpp>' "a file named like the screens but in no screens target"
plant app/sidebar/testing.hpp '#include <app/shell/root.hpp>' "a header named like a test helper that no test includes"
plant app/sidebar/planted.cpp '#include <tools/screens/screen.hpp>' "an include of tools/"
plant app/model/planted.cpp '#include <gdk-pixbuf/gdk-pixbuf.h>' "a picture decoder in the view model"
plant app/model/planted.cpp '#include <fstream>' "file streams in the view model"
plant app/model/planted.cpp '#include <base/file.hpp>' "files in the view model"
plant ui/planted.cpp '#include <app/core/msg.hpp>' "a layer below the application including app/"
plant base/planted.hpp '#include "../app/model/text.hpp"' "a lower layer's quoted relative include of app/"
plant sdk/planted.cpp '#include <api/client.hpp>' "the SDK including the API layer above it"
plant base/planted.hpp '#include <ui/div.hpp>' "base including the UI layer"
plant base/planted.cpp '#include <sdk/client.hpp>' "base including the SDK"
plant ui/planted.cpp '#include <sdk/client.hpp>' "the UI layer including the SDK beside it"
plant api/planted.cpp '#include <ui/element.hpp>' "the API layer including the UI layer beside it"
plant sdk/planted.cpp '#include "../api/client.hpp"' "the SDK's quoted relative include of the API layer"
plant sdk/types/planted.hpp '#include "../../ui/div.hpp"' "a record's quoted relative include of the UI layer"
plant sdk/planted.cpp '#include <base/../api/client.hpp>' "an include through .. into the API layer"
plant api/planted.cpp '#include <tests/support/run.hpp>' "a library source of a lower layer including tests/"
plant sdk/planted_test.cpp '#include <api/client.hpp>' "a file named like a test in no test target"

# A test target is above what it tests: listed in add_unit_test, the same include passes.
printf '%s\n' '#include "../shell/root.hpp"' >"$copy/app/sidebar/planted_test.cpp"
printf '%s\n' 'add_unit_test(planted_test LABEL app SOURCES planted_test.cpp LIBS app)' >>"$copy/app/sidebar/CMakeLists.txt"
passes "a test target's source"
# So is a folder's part of a shared test binary (add_unit_test ... IN).
printf '%s\n' '#include "../shell/root.hpp"' >"$copy/app/sidebar/planted_joined_test.cpp"
printf '%s\n' 'add_unit_test(planted_joined_test LABEL app IN app_root_test SOURCES planted_joined_test.cpp LIBS app)' \
    >>"$copy/app/sidebar/CMakeLists.txt"
passes "the source of a test in a shared binary"
# A lower layer's tests named through CMake variables: a file(GLOB ...) (api/) and a list a
# subfolder hands up with PARENT_SCOPE (sdk/types/).
printf '%s\n' '#include <ui/element.hpp>' >"$copy/api/planted_test.cpp"
passes "a test the API layer's file(GLOB ...) finds"
rm "$copy/api/planted_test.cpp"
printf '%s\n' '#include <api/client.hpp>' >"$copy/sdk/types/planted_test.cpp"
passes "a test of the records, listed through the parent's scope"
rm "$copy/sdk/types/planted_test.cpp"
# Beside it, a source of no test still fails.
plant app/sidebar/planted.cpp '#include "../shell/root.hpp"' "a library's source beside a test in a shared binary"
echo "ok"
