#!/bin/sh
# Runs a command on a private session bus with a GNOME keyring of its own, unlocked with an empty
# password, in a fresh home folder that is removed afterwards: the desktop's secret store for the
# tests, which never touch the keyring of whoever runs them. The keyring daemon ends with the bus.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/filehop-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run"
# Without a display the keyring cannot ask anybody anything; a question fails at once.
unset DISPLAY WAYLAND_DISPLAY
status=0
# The daemon may return before it holds its name on the bus; a call in between would start a second,
# locked one.
dbus-run-session -- sh -c '
    printf "\n" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
        tries=$((tries + 1))
        if [ "$tries" -ge 200 ]; then
            echo "withkeyring.sh: the keyring did not come up on the bus" >&2
            exit 1
        fi
        sleep 0.05
    done
    exec "$@"' keyring "$@" || status=$?
exit "$status"
