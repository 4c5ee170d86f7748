#!/usr/bin/env bash
# The built man page formats without a single groff warning, and names every command and
# option that lanprobe's own help lists.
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

# Every long option of every command's help, and every command, is in the page.
missing=()
for command in "" id catalog run send version "partner heartbeat" "partner wol-server"; do
  # shellcheck disable=SC2086  # the command is one or two words
  for option in $("$lanprobe" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || missing+=("$option")
  done
done
for command in id catalog run send partner version heartbeat wol-server; do
  grep -qw -- "$command" <<<"$text" || missing+=("$command")
done
[ ${#missing[@]} -eq 0 ] || fail "not in the man page: ${missing[*]}"
echo "man page complete"
