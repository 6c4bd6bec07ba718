#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from the build folder,
# where its decryption library and help file are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
exec ./kestrin-bitlocker "$@"
