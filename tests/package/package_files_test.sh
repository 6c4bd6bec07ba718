#!/usr/bin/env bash
# The package made from a build folder: lintian reports no error; the desktop entry, the metainfo
# and the manual pages as installed validate and render without a warning; the polkit action
# names the installed window program; the manual page has a section for every command of the
# program's help naming each of its options; the bash completion completes commands, options and
# file names from the installed program.
# Usage: package_files_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

deb=$("$source_dir/scripts/make-deb.sh" "$build" "$work" | tail -n 1)
echo "package: $deb"
echo "--- lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share
cli=$root/usr/bin/kestrin-bitlocker-cli

echo "--- desktop-file-validate"
desktop-file-validate "$share/applications/example.kestrin.bitlocker.desktop" || fail "desktop entry"
grep -qx 'Exec=pkexec /usr/bin/kestrin-bitlocker' "$share/applications/example.kestrin.bitlocker.desktop" ||
  fail "the menu entry does not start /usr/bin/kestrin-bitlocker through pkexec"
grep -q '^Name\[zh_CN\]=' "$share/applications/example.kestrin.bitlocker.desktop" || fail "no Chinese name"
[ -f "$share/icons/hicolor/scalable/apps/kestrin-bitlocker.svg" ] || fail "no icon"

echo "--- appstreamcli validate"
appstreamcli validate --no-net "$share/metainfo/example.kestrin.bitlocker.metainfo.xml" || fail "metainfo"
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$share/metainfo/example.kestrin.bitlocker.metainfo.xml" ||
  fail "the metainfo's release is not the package's version $version"

echo "--- polkit action"
policy=$share/polkit-1/actions/example.kestrin.bitlocker.policy
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/kestrin-bitlocker</annotate>' "$policy" ||
  fail "exec.path is not the installed window program"
grep -q '<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' "$policy" || fail "allow_gui"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "auth_admin_keep"

echo "--- manual pages"
for page in "$share"/man/man1/*.1.gz; do
  # As lintian renders them: any output on stderr is a warning.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
[ -f "$share/man/man1/kestrin-bitlocker.1.gz" ] || fail "no manual page for the window program"

# Each command's section of the rendered page (headed by the command's name at the subsection
# indent) names every option that the command's --help lists.
manual=$(MANWIDTH=200 man -l "$share/man/man1/kestrin-bitlocker-cli.1.gz" 2>/dev/null | col -bx)
commands=$("$cli" --help | awk '/^Commands:/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && NF { print $1 }')
[ -n "$commands" ] || fail "no commands in the program's help"
for command in $commands; do
  section=$(awk -v c="$command" '
      /^[^ ]/ { inside = 0 }
      /^   [^ ]/ { inside = ($1 == c) }
      inside' <<<"$manual")
  if [ -z "$section" ]; then
    fail "the manual page has no section for the command '$command' (add a .SS under COMMANDS)"
    continue
  fi
  for option in $("$cli" "$command" --help | awk '
      /^Options:/ { inside = 1; next } /^[^ ]/ { inside = 0 }
      inside { for (i = 1; i <= NF && $i ~ /^(-|<)/; i++) if ($i ~ /^--/) print $i }'); do
    case $option in --help | --help-all) continue ;; esac
    grep -q -- "$option" <<<"$section" || fail "the manual's section on '$command' does not name $option"
  done
done

echo "--- bash completion"
completion=$share/bash-completion/completions/kestrin-bitlocker-cli
touch "$work/volume.img"
# Prints what completing the words gives (the last word is the one being completed).
complete_words() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _kestrin_bitlocker_cli
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@"
}
check_completion() {
  local expected=$1
  shift
  # grep reads all the offers: with -q it would stop at the first match, and under pipefail the
  # completion's write into the closed pipe would fail the check whenever more than one is offered.
  complete_words "$@" | grep -x -- "$expected" >/dev/null || fail "completing '$*' does not offer $expected"
}
cd "$work"
check_completion decrypt "$cli" de
check_completion restore-mbr "$cli" --json restore-
check_completion --version "$cli" --ver
check_completion --recovery-password "$cli" decrypt volume.img --rec
check_completion --start "$cli" scan volume.img --st
check_completion volume.img "$cli" decrypt volume.img -o vol
check_completion volume.img "$cli" list vol
[ -z "$(complete_words "$cli" decrypt volume.img --recovery-password "")" ] ||
  fail "a recovery password is completed with file names"

exit $failed
