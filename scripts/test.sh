#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
# Extra arguments go to cmake (for example -DKB_SANITIZE_THREAD=ON with a build folder in KB_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KB_BUILD:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" "$@"
# The real BitLocker volumes the decryption tests are judged by (kept in the repository so that
# every run has them; an explicit KESTRIN_TEST_VOLUMES wins).
export KESTRIN_TEST_VOLUMES=${KESTRIN_TEST_VOLUMES:-$root/tests/data/bitlocker}
export QT_QPA_PLATFORM=offscreen
cd "$build"
# A test that cannot run here (no root, no FUSE, no volumes) is reported as skipped, not passed;
# the results also go to ctest-results.xml, where .ci/run looks for skipped tests.
ctest --output-on-failure -j"$(nproc)" --output-junit ctest-results.xml
