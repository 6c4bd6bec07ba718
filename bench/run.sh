#!/usr/bin/env bash
# The benchmarks in one run, each figure beside its baseline measured in the same run on the same
# file: the scan against cat and dd reading it (cached, then uncached where caches can be dropped,
# and a block device against dd's direct reads), and decryption of synthetic AES-128-XTS and
# AES-128-CBC+Elephant volumes through the command-line program against cp of the same file into
# the same folder with its final sync, at two sizes, with the program's peak memory; and sequential
# reads of the decrypted image that `mount --raw` shows (dd, 4 MiB blocks) against that decryption,
# with the mount's peak memory (root and FUSE; skipped and said otherwise). It prints
# figures and ratios and never fails on a time; it fails only when a program fails or an image is
# wrong.
#
# Usage: bench/run.sh [BUILD_FOLDER [WORK_FOLDER [SIZES_MIB]]]
#   BUILD_FOLDER  built by scripts/build.sh (default build/)
#   WORK_FOLDER   where the files go, removed afterwards (default BUILD_FOLDER/bench-files)
#   SIZES_MIB     decryption sizes (default "1024 4096"; the scan reads the first size)
# Needs about three times the largest size free in WORK_FOLDER; root for loop devices and for
# dropping caches (what cannot be done is said and skipped).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$build/bench-files}
sizes=${3:-1024 4096}
cli=$build/kestrin-bitlocker-cli
maker=$build/bench/decrypt/decrypt_bench
scanner=$build/bench/scan/bench_scan
for program in "$cli" "$maker" "$scanner" /usr/bin/time; do
    [ -x "$program" ] || { echo "missing $program: build with scripts/build.sh first" >&2; exit 2; }
done
mkdir -p "$work"
loop=
mounted=
cleanup() {
    [ -n "$mounted" ] && "$cli" unmount "$mounted" >/dev/null 2>&1 && wait
    [ -n "$loop" ] && losetup --detach "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
failed=0

# Runs a command, prints nothing of it, and sets $secs (wall time) and $rss_kib (its peak resident
# memory); a command that prints a time of its own on its last line (bench_scan --once, which
# leaves out starting the program) sets $secs with that instead.
timed() {
    local start end status last
    start=$(date +%s.%N)
    if [ "${own_time:-}" = 1 ]; then
        last=$(/usr/bin/time -f "%M" -o "$work/rss.txt" "$@" 2>/dev/null | tail -1)
        status=${PIPESTATUS[0]}
    else
        /usr/bin/time -f "%M" -o "$work/rss.txt" "$@" >/dev/null 2>&1
        status=$?
    fi
    end=$(date +%s.%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    [ "${own_time:-}" = 1 ] && secs=$last
    rss_kib=$(tail -1 "$work/rss.txt")
    return "$status"
}
scan() { own_time=1 timed "$scanner" --once "$@"; }
# MiB per second of $1 MiB in $2 seconds.
rate() { awk -v m="$1" -v s="$2" 'BEGIN { printf "%8.1f", (s > 0 ? m / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.2f", (b > 0 ? a / b : 0) }'; }
# The fastest of three runs of a command: seconds in $best.
best_of_three() {
    best=
    for _ in 1 2 3; do
        "$@" || return 1
        best=$(awk -v a="${best:-$secs}" -v b="$secs" 'BEGIN { print (b < a ? b : a) }')
    done
}
# Removes files and lets the file system finish with them (on a file system mounted with discard, a
# large deletion slows the writes that follow it), so that every timed run starts alike.
remove() { rm -f "$@"; sync; sleep 1; }
can_drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; }
uncached() { can_drop_caches && "$@"; }

echo "== machine: $(nproc) processors;$(uptime | sed 's/.*load average/ load average/')"
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), build $build, files in $work"

# --- Scan --------------------------------------------------------------------------------------
scan_mib=${sizes%% *}
image=$work/scan.img
block=12800k   # the scanner's block
head -c "$((scan_mib << 20))" /dev/urandom >"$image" && sync "$image"
echo
echo "== scan of $scan_mib MiB of random bytes (MiB/s; best of three; ratio = scan / dd)"
# In one program, the scanner against a plain read with the same blocks, alternating, many rounds.
"$scanner" "$scan_mib" "$work" | tail -3 | sed 's/^/in-process  /'
cat "$image" >/dev/null
best_of_three timed cat "$image"; cat_s=$best
best_of_three timed dd if="$image" of=/dev/null bs=$block; dd_s=$best
best_of_three scan "$image" || { echo "scan failed"; failed=1; }; scan_s=$best
printf 'cached    cat %s   dd bs=%s %s   scan %s   scan/dd %s   scan/cat %s\n' "$(rate "$scan_mib" "$cat_s")" $block \
    "$(rate "$scan_mib" "$dd_s")" "$(rate "$scan_mib" "$scan_s")" "$(ratio "$dd_s" "$scan_s")" "$(ratio "$cat_s" "$scan_s")"
if can_drop_caches; then
    uncached timed cat "$image"; cat_s=$secs
    uncached timed dd if="$image" of=/dev/null bs=$block; dd_s=$secs
    uncached scan "$image"; scan_s=$secs
    printf 'uncached  cat %s   dd bs=%s %s   scan %s   scan/dd %s   scan/cat %s\n' "$(rate "$scan_mib" "$cat_s")" $block \
        "$(rate "$scan_mib" "$dd_s")" "$(rate "$scan_mib" "$scan_s")" "$(ratio "$dd_s" "$scan_s")" "$(ratio "$cat_s" "$scan_s")"
else
    echo "uncached  not measured: caches cannot be dropped here (needs root)"
fi
if loop=$(losetup --find --show "$image" 2>/dev/null); then
    # A block device: the scan reads it past the page cache, as dd iflag=direct does.
    best_of_three timed dd if="$loop" of=/dev/null bs=$block iflag=direct; dd_s=$best
    best_of_three scan "$loop" || { echo "scan failed"; failed=1; }; scan_s=$best
    printf 'loop dev  dd iflag=direct %s   scan %s   scan/dd %s\n' "$(rate "$scan_mib" "$dd_s")" \
        "$(rate "$scan_mib" "$scan_s")" "$(ratio "$dd_s" "$scan_s")"
    losetup --detach "$loop"
    loop=
else
    echo "loop dev  not measured: no loop device (needs root)"
fi
rm -f "$image"

# Reads the decrypted image of volume $1 (recovery password $2, SHA-256 $3, $4 MiB) that mount --raw
# shows, with dd in 4 MiB blocks, and prints its speed beside the decryption's ($decrypt_s) with the
# mount's peak memory; then checks the image.
read_raw_image() {
    local folder=$work/mnt out=$work/mount.out pid i read_s check
    if [ "$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then
        echo "          mount --raw  not measured: needs root and /dev/fuse"; return; fi
    mkdir -p "$folder"
    : >"$out"  # emptied here: the background job's own redirection may come after the first look
    /usr/bin/time -f "%M" -o "$work/mount-rss.txt" "$cli" mount "$1" "$folder" --raw --recovery-password "$2" \
        >"$out" 2>&1 &
    pid=$!
    mounted=$folder
    for ((i = 0; i < 3000; i++)); do [ -s "$out" ] && break; sleep 0.1; done
    if [ ! -f "$folder/volume.img" ]; then
        echo "          mount --raw  FAILED after $((i / 10)) s: $(cat "$out")"; failed=1
        kill -TERM $(pgrep -P "$pid") 2>/dev/null; wait "$pid"; mounted=; return
    fi
    timed dd if="$folder/volume.img" of=/dev/null bs=4M; read_s=$secs
    if [ "$(sha256sum <"$folder/volume.img" | cut -d' ' -f1)" = "$3" ]; then check="image MATCH"; else
        check="image DIFF"; failed=1; fi
    "$cli" unmount "$folder" >/dev/null; mounted=
    wait "$pid" || { check="mount FAILED"; failed=1; }
    printf '          mount --raw  dd bs=4M %s (%6.2f s)   read/decrypt %s   peak memory %6.1f MiB   %s\n' \
        "$(rate "$4" "$read_s")" "$read_s" "$(ratio "$decrypt_s" "$read_s")" \
        "$(awk -v k="$(tail -1 "$work/mount-rss.txt")" 'BEGIN { print k / 1024 }')" "$check"
}

# --- Decryption --------------------------------------------------------------------------------
echo
echo "== decryption through kestrin-bitlocker-cli vs cp + sync of the same file into the same folder"
echo "   (MiB/s; the copy runs before and after, the faster one counts; ratio = decrypt / copy), and"
echo "   reading the image that mount --raw shows (ratio = read / decrypt)"
for mib in $sizes; do
    for method in xts cbc-elephant; do
        volume=$work/volume.img
        answers=$("$maker" --make-volume "$volume" --method "$method" --size-mib "$mib") || {
            echo "cannot write a $mib MiB $method volume"; failed=1; continue; }
        password=$(sed -n 's/^password=//p' <<<"$answers")
        expected=$(sed -n 's/^sha256=//p' <<<"$answers")
        cat "$volume" >/dev/null
        sync
        sleep 1
        timed sh -c 'cp "$1" "$2" && sync "$2"' - "$volume" "$work/copy.img"; copy1=$secs; remove "$work/copy.img"
        if timed "$cli" --quiet decrypt "$volume" --recovery-password "$password" -o "$work/image.img"; then
            decrypt_s=$secs; rss=$rss_kib
            if [ "$(sha256sum <"$work/image.img" | cut -d' ' -f1)" = "$expected" ]; then check="image MATCH"; else
                check="image DIFF"; failed=1; fi
        else
            decrypt_s=0; rss=0; check="decryption FAILED"; failed=1
        fi
        remove "$work/image.img"
        timed sh -c 'cp "$1" "$2" && sync "$2"' - "$volume" "$work/copy.img"; copy2=$secs; remove "$work/copy.img"
        copy_s=$(awk -v a="$copy1" -v b="$copy2" 'BEGIN { print (b < a ? b : a) }')
        printf '%5d MiB %-13s copy %s   decrypt %s (%6.2f s)   decrypt/copy %s   peak memory %6.1f MiB   %s\n' \
            "$mib" "$method" "$(rate "$mib" "$copy_s")" "$(rate "$mib" "$decrypt_s")" "$decrypt_s" \
            "$(ratio "$copy_s" "$decrypt_s")" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$check"
        read_raw_image "$volume" "$password" "$expected" "$mib"
        remove "$volume"
    done
done
echo
echo "targets: scan/dd >= 0.95; xts decrypt/copy >= 0.90; cbc-elephant >= 0.60; peak memory < 64 MiB at every size;"
echo "         mount read/decrypt >= 0.80 with its peak memory < 128 MiB"
exit $failed
