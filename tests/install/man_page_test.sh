#!/usr/bin/env bash
# The built man page formats without a single groff warning, and names every command that
# lanprobe lists, every option their help lists, and every setting lanprobe settings prints.
#   man_page_test.sh MAN_PAGE LANPROBE
set -euo pipefail
page="$1" lanprobe="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v groff >/dev/null; then
  echo "groff is not installed"
  exit 77
fi
warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
[ -z "$warnings" ] || { echo "$warnings" >&2; fail "groff warnings"; }
text="$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')"

# Every command lanprobe lists, each of their long options, and every setting are in the page.
mapfile -t commands < <("$lanprobe" --list-commands)
[ ${#commands[@]} -gt 0 ] || fail "lanprobe --list-commands lists nothing"
mapfile -t settings < <("$lanprobe" settings | awk 'NR > 1 { print $1 }')
[ ${#settings[@]} -gt 0 ] || fail "lanprobe settings lists nothing"
missing=()
for command in "" "${commands[@]}"; do
  # shellcheck disable=SC2086  # a nested command is two words
  for option in $("$lanprobe" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || missing+=("$option")
  done
done
for command in "${commands[@]}"; do
  grep -qw -- "${command##* }" <<<"$text" || missing+=("$command")
done
for setting in "${settings[@]}"; do
  grep -qw -- "$setting" <<<"$text" || missing+=("$setting")
done
[ ${#missing[@]} -eq 0 ] || fail "not in the man page: ${missing[*]}"
echo "man page complete"
