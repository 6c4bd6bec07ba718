#!/usr/bin/env bash
# The package made from a build folder, installed with dpkg into a scratch root (never into the
# system): the command-line program started from / says the package's version and decrypts a real
# test volume through the installed library (a bogus libdisk.so in the current folder and on
# LD_LIBRARY_PATH is never used); purging it leaves nothing behind.
# Needs root (dpkg sets owners) and KESTRIN_TEST_VOLUMES; skips (77) without them.
# Usage: package_install_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_dir=$1
build=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package into a scratch root with dpkg needs root"
  exit 77
fi
if [ -z "${KESTRIN_TEST_VOLUMES:-}" ]; then
  echo "skipped: KESTRIN_TEST_VOLUMES is not set (scripts/test.sh sets it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$("$source_dir/scripts/make-deb.sh" "$build" "$work" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The libraries it depends on are the system's, not the scratch root's.
dpkg --root="$root" --force-depends -i "$deb"

cli=$root/usr/bin/kestrin-bitlocker-cli
shown=$(cd / && "$cli" --version)
[ "$shown" = "kestrin-bitlocker-cli $version" ] || { echo "FAILED: --version says '$shown', the package is $version"; exit 1; }
[ -f "$root/usr/lib/kestrin-bitlocker/libdisk.so" ] || { echo "FAILED: no private libdisk.so"; exit 1; }

# One real volume, decrypted from the current folder /.
volume=bitlk-aes-xts-128
conf=$KESTRIN_TEST_VOLUMES/images.conf
value() { awk -F= -v s="[$volume]" -v k="$1" '$0 == s { inside = 1; next } /^\[/ { inside = 0 } inside && $1 == k { print $2 }' "$conf"; }
xz -dc "$KESTRIN_TEST_VOLUMES/$volume.img.xz" > "$work/volume.img"
mkdir "$work/decoy"
echo "not a library" > "$work/decoy/libdisk.so"
(cd / && LD_LIBRARY_PATH=$work/decoy "$cli" decrypt "$work/volume.img" --quiet \
   --recovery-password "$(value RP)" -o "$work/decrypted.img")
(cd "$work/decoy" && LD_LIBRARY_PATH=$work/decoy "$cli" decrypt "$work/volume.img" --quiet \
   --recovery-password "$(value RP)" -o "$work/decrypted-from-decoy.img")
for image in decrypted decrypted-from-decoy; do
  sum=$(sha256sum "$work/$image.img" | cut -d' ' -f1)
  [ "$sum" = "$(value SHA256SUM)" ] || { echo "FAILED: $image.img has SHA-256 $sum"; exit 1; }
done
rm "$work"/*.img

dpkg --root="$root" --purge kestrin-bitlocker
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
         -not -path './var/lib/dpkg/*')
left+=$(find "$root/var/lib/dpkg/info" -name 'kestrin-bitlocker*')
if [ -n "$left" ]; then
  echo "FAILED: purging left:"
  echo "$left"
  exit 1
fi
echo "installed, used and purged: $deb"
