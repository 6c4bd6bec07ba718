#!/usr/bin/env bash
# Builds the programs (Release) into build-release/ (or $KB_PACKAGE_BUILD) and makes the Debian
# package kestrin-bitlocker_<version>_amd64.deb in dist/ (or the folder given as $1). The last
# line of output is the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KB_PACKAGE_BUILD:-$root/build-release}
out=${1:-$root/dist}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF
"$root/scripts/make-deb.sh" "$build" "$out"
