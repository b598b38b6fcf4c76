#!/usr/bin/env bash
# scripts/jobs, the number of jobs the build and the tests run at once, on made-up machines: the
# cores, bounded by the memory available at the megabytes a job, at least one; QVX_JOBS in place of
# both; the cores alone where the memory available is not told.
set -euo pipefail
cd "$(dirname "$0")/../.."
fake=$(mktemp -d "${TMPDIR:-/tmp}/jobs-test.XXXXXX")
trap 'rm -rf "$fake"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset QVX_JOBS

# jobs CORES AVAILABLE_MB [ARGS...]: what scripts/jobs says on such a machine.
jobs() {
    local cores=$1 mb=$2
    shift 2
    printf '#!/bin/sh\necho %s\n' "$cores" >"$fake/nproc"
    chmod +x "$fake/nproc"
    if [ "$mb" = none ]; then
        printf 'MemTotal:       16000000 kB\n' >"$fake/meminfo"
    else
        printf 'MemTotal:       99999999 kB\nMemAvailable:   %s kB\n' $((mb * 1024)) >"$fake/meminfo"
    fi
    PATH="$fake:$PATH" QVX_MEMINFO="$fake/meminfo" scripts/jobs "$@"
}

expect() {
    local want=$1 got
    shift
    got=$(jobs "$@")
    [ "$got" = "$want" ] || fail "scripts/jobs on $1 cores, $2 MB available ${*:3}: $got, not $want"
}

expect 15 15 64000           # the cores, where the memory holds more
expect 7 15 12000            # 12,000 MB at 1,600 a job
expect 9 16 15000            # a 16-core laptop with 16 GB, 15 GB of it free
expect 1 15 900              # less than one job's: one all the same
expect 15 15 9000 500        # the tests' 500 MB a test
expect 15 15 none            # not told: the cores
got=$(QVX_JOBS=3 jobs 15 900)
[ "$got" = 3 ] || fail "QVX_JOBS=3 gave $got"
said=$(jobs 15 12000 --say)
[[ $said == "7 (15 cores, 12000 MB of memory available at 1600 MB a job;"* ]] || fail "--say: $said"
echo "jobs_test: passed"
