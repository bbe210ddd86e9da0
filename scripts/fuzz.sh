#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (seconds, default 20). A target is one
# process on one core, so as many run at once as the machine has cores: each still gets its whole time.
#   scripts/fuzz.sh [SECONDS] [PRESET]   PRESET "fuzz" (default) or "asan", whose build holds them too
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
preset="${2:-fuzz}"
scripts/build.sh "$preset"
shopt -s nullglob
targets=()
for target in "build/$preset"/tests/fuzz/fuzz_*; do
    [[ -x "$target" && -f "$target" ]] && targets+=("$target")
done
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "no fuzz targets built"
    exit 0
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
fuzz() {
    local target=$1 name
    name=$(basename "$target")
    local corpus="build/$preset/corpus/$name"
    mkdir -p "$corpus"
    local seeds=()
    [[ -d "tests/fuzz/seeds/$name" ]] && seeds=("tests/fuzz/seeds/$name")
    local status=0
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$logs/$name.status"
}
cores=$(nproc)
for target in "${targets[@]}"; do
    while [[ $(jobs -rp | wc -l) -ge $cores ]]; do
        wait -n || true
    done
    fuzz "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    echo "-- $name for ${seconds}s"
    tail -n 12 "$logs/$name.log"
    if [[ "$(cat "$logs/$name.status" 2>/dev/null)" != 0 ]]; then
        echo "error: $name failed" >&2
        failed=1
    fi
done
exit "$failed"
