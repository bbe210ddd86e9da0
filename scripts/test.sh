#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# TG_PRESET chooses the CMake preset (default "default"; CI uses "ci", where warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${TG_PRESET:-default}"
scripts/install-deps.sh --test
scripts/build.sh "$preset"
ctest --preset "$preset"
