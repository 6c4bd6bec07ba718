#!/usr/bin/env bash
# Makes the Debian package from a build folder that has been built: installs it under /usr into a
# staging folder (programs stripped), adds the package's documents and control files, and builds
# kestrin-bitlocker_<version>_<arch>.deb in OUT_FOLDER. The last line of output is its path.
# Usage: make-deb.sh BUILD_FOLDER OUT_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
umask 022

stage=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$stage" "$work"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
[ -f "$stage/usr/share/kestrin-bitlocker/KestrinBitLocker分区恢复软件使用帮助.chm" ] || {
  echo "make-deb.sh: the help file was not built (chmcmd, Debian package fp-utils, is missing)" >&2
  exit 1
}

# The version and its date, as the metainfo carries them (both from CMakeLists.txt).
metainfo="$stage/usr/share/metainfo/example.kestrin.bitlocker.metainfo.xml"
version=$(sed -n 's/.*<release version="\([^"]*\)" date="[^"]*".*/\1/p' "$metainfo")
date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")
arch=$(dpkg --print-architecture)

doc="$stage/usr/share/doc/kestrin-bitlocker"
mkdir -p "$doc"
install -m 644 "$root/packaging/debian/copyright" "$doc/copyright"
sed -e "s/@PROJECT_VERSION@/$version/" -e "s/@KB_RELEASE_DATE_RFC2822@/$(LC_ALL=C date -u -R -d "$date")/" \
  "$root/packaging/debian/changelog.in" | gzip -9n > "$doc/changelog.gz"
# Manual pages are installed compressed.
gzip -9n "$stage"/usr/share/man/man1/*.1

# Dependencies from the libraries the programs and the decryption library link.
mkdir -p "$work/debian"
printf 'Source: kestrin-bitlocker\n\nPackage: kestrin-bitlocker\nArchitecture: any\n' > "$work/debian/control"
# (It would rather see them in debian/<package>/, which is only where Debian's own tools stage.)
depends=$(cd "$work" && dpkg-shlibdeps -O "$stage"/usr/bin/* "$stage"/usr/lib/kestrin-bitlocker/*.so \
            2> >(grep -v 'should already be installed in their package' >&2) | sed -n 's/^shlibs:Depends=//p')

mkdir -p "$stage/DEBIAN"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: kestrin-bitlocker
Version: $version
Architecture: $arch
Maintainer: Kestrin <support@kestrin.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: pkexec, xchm, xdg-utils, fuse3, ntfs-3g
Section: admin
Priority: optional
Homepage: https://kestrin.example/
Description: find lost BitLocker partitions and decrypt them
 A desktop tool (Chinese interface) and a command-line program for
 data-recovery technicians: they list the machine's disks and their MBR and
 GPT partitions, scan a sector range for lost BitLocker volumes, back up and
 restore the partition table, write a found volume back into it, and decrypt a
 BitLocker volume from a disk or an image file into a plain image file.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/kestrin-bitlocker_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
