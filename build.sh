#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs the Debian packages that are missing, configures
# and builds, then either starts the program or runs the whole test suite.
#   ./build.sh start    build and start Halvoren
#   ./build.sh test     build and run every test, then again in a build with AddressSanitizer,
#                       LeakSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config clang qt6-base-dev qt6-tools-dev qt6-tools-dev-tools
          qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev libsqlite3-dev sqlite3
          mdbtools mdbtools-dev libglib2.0-dev strace clang-format clang-tidy python3
          qt6-l10n-tools qt6-translations-l10n desktop-file-utils appstream shared-mime-info libglib2.0-bin
          xvfb libxcb1-dev libfontconfig-dev openbox postgresql-15 libpq-dev xdg-utils lintian file)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
configure_and_build() { # folder, extra cmake arguments
    local dir=$1; shift
    cmake -S . -B "$dir" -DHALVOREN_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
}

# Runs the suite of a sanitizer build. Every report of every process (the tests and the second
# processes they start) lands in one folder, so a report fails the run even where a test did not
# notice it. Leaks count too; tests/sanitizers/lsan.supp names the third-party libraries whose own
# leaks are left out. The Jet reader tool is built without the sanitizers (src/engine/jet).
run_sanitized() { # folder
    local dir=$1 reports
    reports="$(pwd)/$dir/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    local failed=0
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan" \
    LSAN_OPTIONS="suppressions=$(pwd)/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" || failed=1
    if compgen -G "$reports/*" >/dev/null; then
        cat "$reports"/* >&2
        echo "sanitizer reports: $reports" >&2
        failed=1
    fi
    return $failed
}

case "${1:-start}" in
start)
    configure_and_build build
    exec build/bin/halvoren
    ;;
test)
    export QT_QPA_PLATFORM=offscreen
    configure_and_build build
    ctest --test-dir build --output-on-failure -j "$jobs"
    configure_and_build build-asan -DHALVOREN_SANITIZE=ON -DHALVOREN_BENCH=OFF
    run_sanitized build-asan
    ;;
*)
    echo "usage: $0 start|test" >&2
    exit 2
    ;;
esac
