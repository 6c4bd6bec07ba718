#!/usr/bin/env bash
# Builds seed disk images for the partition-table fuzzers: GPT disks written by sgdisk (gdisk
# package) and MBR disks with extended chains written byte by byte. Each image is small, so that
# the fuzzers run with -max_len=65536. Usage: make_table_corpus.sh <gpt-dir> <mbr-dir>
set -euo pipefail
gpt=${1:?usage: make_table_corpus.sh <gpt-dir> <mbr-dir>}
mbr=${2:?usage: make_table_corpus.sh <gpt-dir> <mbr-dir>}
mkdir -p "$gpt" "$mbr"

# GPT: 120 sectors leaves 53 usable sectors between the two table areas.
make_gpt() {  # make_gpt <name> <sgdisk arguments...>
    local image=$gpt/$1.img
    shift
    truncate -s $((120 * 512)) "$image"
    sgdisk -a 1 "$@" "$image" >/dev/null
}
make_gpt empty -o
make_gpt one-basic-data -o -n 1:34:+20 -t 1:0700
make_gpt three -o -n 1:34:+8 -t 1:ef00 -n 2:43:+8 -t 2:0c01 -n 3:52:+20 -t 3:8300
make_gpt full-4-slots -o -n 1:34:+4 -n 2:39:+4 -n 3:44:+4 -n 4:49:+4
# a small array: 4 entries, so the table has no free slot left
sgdisk -a 1 -S 4 "$gpt/full-4-slots.img" >/dev/null 2>&1 || true

# MBR: entries at 0x1BE + 16 i (type at +4, LBA at +8, count at +12), 55 AA at 510.
put() {  # put <file> <byte offset> <hex bytes...>
    local file=$1 offset=$2
    shift 2
    printf "$(printf '\\x%s' "$@")" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
le32() { printf '%02x %02x %02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
entry() {  # entry <file> <sector> <index> <type> <lba> <count>
    local at=$(($2 * 512 + 0x1BE + 16 * $3))
    put "$1" $((at + 4)) "$4"
    put "$1" $((at + 8)) $(le32 "$5") $(le32 "$6")
    put "$1" $(($2 * 512 + 510)) 55 aa
}
image=$mbr/chain.img
truncate -s $((64 * 512)) "$image"
entry "$image" 0 0 07 40 10
entry "$image" 0 1 0f 8 30
entry "$image" 8 0 07 2 4
entry "$image" 8 1 05 10 10
entry "$image" 18 0 07 2 4
image=$mbr/self-link.img
truncate -s $((32 * 512)) "$image"
entry "$image" 0 0 0f 4 20
entry "$image" 0 2 07 24 4
entry "$image" 4 0 07 1 2
entry "$image" 4 1 05 0 20
ls "$gpt" "$mbr" | grep -c img | xargs echo "seed images:"
