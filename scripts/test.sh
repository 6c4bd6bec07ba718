#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
# Extra arguments go to cmake (for example -DKB_SANITIZE_THREAD=ON with a build folder in KB_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KB_BUILD:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" "$@"
volumes=$root/../shared/testdata/bitlocker
[ -d "$volumes" ] && export KESTRIN_TEST_VOLUMES=$(cd "$volumes" && pwd)
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)"
