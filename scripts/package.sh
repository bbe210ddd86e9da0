#!/usr/bin/env bash
# Builds the Debian package from a built preset (default: "default") with `cpack -G DEB`, unpacks it into
# a scratch folder and checks it: the programs, the desktop entries (desktop-file-validate), the icons,
# the declared dependencies, and that the installed mixorder-cli keeps its data in the user's
# configuration folder. Leaves the package in build/<preset>/package.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
build="build/$preset"
scripts/build.sh "$preset" >/dev/null

rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
deb=$(ls "$build"/package/*.deb)
echo "Built $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
failed=0
for file in usr/bin/mixorder usr/bin/filehop usr/bin/mixorder-cli usr/bin/filehop-cli \
    usr/share/applications/tillgrove-mixorder.desktop usr/share/applications/tillgrove-filehop.desktop \
    usr/share/icons/hicolor/scalable/apps/tillgrove-mixorder.svg \
    usr/share/icons/hicolor/scalable/apps/tillgrove-filehop.svg \
    usr/share/tillgrove/demo-Mixorder.INI usr/share/doc/tillgrove/README.md; do
    if [[ ! -f "$scratch/root/$file" ]]; then
        echo "error: the package lacks /$file" >&2
        failed=1
    fi
done
for program in mixorder filehop mixorder-cli filehop-cli; do
    if [[ ! -x "$scratch/root/usr/bin/$program" ]]; then
        echo "error: /usr/bin/$program is not executable" >&2
        failed=1
    fi
done
desktop-file-validate "$scratch"/root/usr/share/applications/*.desktop

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libcurl4 libodbc2 libsqlite3-0 libssl3 libqt6keychain1 libsecret-1-0; do
    if [[ "$depends" != *"$library"* ]]; then
        echo "error: the package does not depend on $library" >&2
        failed=1
    fi
done

# The installed copy keeps its demo host in the user's configuration folder, not beside /usr/bin.
HOME="$scratch/home" XDG_CONFIG_HOME="" "$scratch/root/usr/bin/mixorder-cli" demo-host --orders 2 >/dev/null
if [[ ! -d "$scratch/home/.config/tillgrove/demohost" ]]; then
    echo "error: the installed mixorder-cli did not use ~/.config/tillgrove" >&2
    failed=1
fi
exit "$failed"
