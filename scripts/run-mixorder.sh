#!/usr/bin/env bash
# Installs what is missing, builds, and starts mixorder on the embedded demo host.
# On first use it creates the demo host and a Mixorder.INI that names "*DEMO" and COYDATA.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default

bin=build/default/bin
if [[ ! -d "$bin/demohost" ]]; then
    "$bin/mixorder-cli" --dir "$bin" demo-host
fi
if [[ ! -f "$bin/Mixorder.INI" ]]; then
    printf '[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=0\r\nBatchSize=4000\r\n' >"$bin/Mixorder.INI"
fi

if [[ ! -x "$bin/mixorder" ]]; then
    echo "The mixorder window was not built (is TG_BUILD_GUI off?). The demo host is in $bin/demohost." >&2
    exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "mixorder is a desktop program and this session has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Start it from a graphical session, or under a virtual display: xvfb-run -a $bin/mixorder" >&2
    exit 1
fi
exec "$bin/mixorder"
