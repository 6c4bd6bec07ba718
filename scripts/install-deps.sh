#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, plus any packages named as
# arguments. Skips apt when all is present.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  qtbase5-dev qtbase5-dev-tools
  libssl-dev libgtest-dev googletest
  xz-utils xvfb xauth fonts-wqy-microhei
  fp-utils gdisk fuse3 libfuse3-dev ntfs-3g
  qttranslations5-l10n xdg-utils xchm
  dpkg-dev lintian desktop-file-utils appstream man-db bash-completion
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
