#!/usr/bin/env bash
# Builds the metadata fuzzer's seed corpus from the real volumes: each volume's boot sector and
# the first 64 KiB at every metadata offset it lists (u64 at 0xB0/0xB8/0xC0, or at
# 0x1B8/0x1C0/0x1C8 for To Go). Usage: make_corpus.sh <out-dir> [volumes-dir]
set -euo pipefail
out=${1:?usage: make_corpus.sh <out-dir> [volumes-dir]}
volumes=${2:-$(cd "$(dirname "$0")/../data/bitlocker" && pwd)}
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

le64() {  # le64 <file> <offset>: the little-endian u64 there, in decimal
    od -An -t u8 -j "$2" -N 8 --endian=little "$1" | tr -d ' '
}

for xz in "$volumes"/*.img.xz; do
    name=$(basename "$xz" .img.xz)
    image=$scratch/$name.img
    xz -dc "$xz" >"$image"
    dd if="$image" of="$out/$name.boot" bs=512 count=1 status=none
    case $(dd if="$image" bs=1 skip=3 count=8 status=none) in
        -FVE-FS-) table=$((0xB0)) ;;
        MSWIN4.1) table=$((0x1B8)) ;;
        *) echo "$name: not a BitLocker volume, only its boot sector is kept" >&2; continue ;;
    esac
    for k in 0 1 2; do
        offset=$(le64 "$image" $((table + 8 * k)))
        dd if="$image" of="$out/$name.fve$k" bs=65536 count=1 iflag=skip_bytes skip="$offset" status=none
    done
    rm -f "$image"
done
ls "$out" | wc -l | xargs echo "seed files in $out:"
