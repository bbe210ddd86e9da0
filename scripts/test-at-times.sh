#!/usr/bin/env bash
# Runs every test of a built preset (default "default") again under libfaketime, at instants whose date
# and time fields have other widths than the day the tests were written: a one-digit month, day and
# hour in the morning; 31 December just before midnight, so that the run crosses the day and the year;
# 29 February in the afternoon. The clock runs on from each instant, in the tests and in every process
# they start (servers, programs), all with the same offset.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if ! command -v faketime >/dev/null; then
    echo "error: faketime is missing (scripts/install-deps.sh --test installs it)" >&2
    exit 1
fi
for instant in '2027-01-05 09:05:07' '2026-12-31 23:59:30' '2028-02-29 13:04:05'; do
    # A run whose clock was not moved would prove nothing.
    seen=$(faketime "$instant" date '+%F %H:%M')
    if [[ "$seen" != "${instant:0:16}" ]]; then
        echo "error: under faketime '$instant' the clock says $seen" >&2
        exit 1
    fi
    echo "-- every test at $instant"
    # The fault-injection tests run a short pass here; their full count of rounds runs without faketime.
    TG_CRASH_ROUNDS=6 TG_POWERLOSS_ROUNDS=6 faketime "$instant" ctest --preset "$preset"
done
