#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from the build folder,
# where its decryption library and help file are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# xchm is the viewer that opens the help file.
"$root/scripts/install-deps.sh" xchm
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
exec ./kestrin-bitlocker "$@"
