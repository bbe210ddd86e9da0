#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
#   scripts/install-deps.sh          what building and running the programs needs
#   scripts/install-deps.sh --test   also what the tests, benchmarks and fuzzers need
set -euo pipefail

build_packages=(
    g++ cmake ninja-build pkg-config git
    qt6-base-dev libgl-dev
    qtkeychain-qt6-dev libsecret-1-0
    libsqlite3-dev sqlite3
    unixodbc-dev
    libcurl4-openssl-dev
    zlib1g-dev libssl-dev nlohmann-json3-dev
    xvfb xauth
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    postgresql odbc-postgresql locales
    python3 python3-pyftpdlib openssl curl faketime
    gnome-keyring dbus-daemon
    dpkg-dev file desktop-file-utils
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
    wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
else
    as_root=(sudo)
fi

# The tests of regional settings use a German locale, whatever the machine has generated.
generate_test_locale() {
    if [[ "${1:-}" == "--test" ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        echo "Generating the locale de_DE.UTF-8 for the tests"
        "${as_root[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
    fi
}

if [[ ${#missing[@]} -eq 0 ]]; then
    generate_test_locale "${1:-}"
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -ne 0 ]] && ! command -v sudo >/dev/null; then
    echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
generate_test_locale "${1:-}"
