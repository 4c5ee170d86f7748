#!/usr/bin/env bash
# Drives the bash completion as bash does, on the fixture machine of the CLI tests.
#   completion_test.sh COMPLETION LANPROBE
set -o pipefail
# shellcheck source=/dev/null
source "$1"
lanprobe="$2"
failures=0

# Completes LINE (the word being completed is the last, possibly empty) and checks that the
# candidates include each of EXPECTED, and exclude each word after "!".
check() {
  local line="$1"
  shift
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]="$lanprobe"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _lanprobe
  local want negate=0
  for want in "$@"; do
    if [ "$want" = "!" ]; then negate=1; continue; fi
    local found=0 candidate
    for candidate in "${COMPREPLY[@]}"; do [ "$candidate" = "$want" ] && found=1; done
    if [ $found -eq $negate ]; then
      echo "FAIL: '$line' -> ${COMPREPLY[*]}: $([ $negate -eq 1 ] && echo "offers" || echo "lacks") $want"
      failures=$((failures + 1))
    fi
  done
}

check "lanprobe " id catalog run send partner version ! --help
# Every command lanprobe lists is offered where it belongs.
mapfile -t listed < <("$lanprobe" --list-commands)
[ ${#listed[@]} -gt 0 ] || { echo "FAIL: lanprobe --list-commands lists nothing"; failures=$((failures + 1)); }
for command in "${listed[@]}"; do
  case "$command" in
    *" "*) check "lanprobe ${command% *} " "${command##* }" ;;
    *) check "lanprobe " "$command" ;;
  esac
done
check "lanprobe --" --factory --directory --version ! run
check "lanprobe r" run ! id
check "lanprobe --factory run " eth1 ens5 enp3s0f1 52-54-00-12-34-05 ! linkTest
check "lanprobe run en" eno1 ens5 ! eth1
check "lanprobe run eth1 " linkTest speedTest ! eth1
check "lanprobe --factory run eth3 " LEDTest CPUTest linkTest ! eth3
check "lanprobe run eth3 " linkTest ! LEDTest
check "lanprobe run ens5 speedTest " "Speed=" ! linkTest
check "lanprobe run eth1 linkTest " ! "Speed="
check "lanprobe run --all --skip " linkTest dupMacTest
check "lanprobe --factory run eth3 --all --skip " LEDTest linkTest
check "lanprobe run --" --all --retries --skip --json ! --factory
check "lanprobe partner " heartbeat wol-server
check "lanprobe partner wol-server --" --interface --magic-port ! --timeout
check "lanprobe id --" --json --xml
check "lanprobe history --" --mac --since --verdict --json ! --all
check "lanprobe history --verdict " failed notRun ! passTest
check "lanprobe --history 'dbname=x' history --test linkTest " init --limit ! eth1
[ $failures -eq 0 ] || exit 1
echo "completion works"
