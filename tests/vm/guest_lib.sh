# What both guest scripts (guest.sh, guest_wide.sh) share: the environment, the results share,
# the power-off at the end, and the helpers of their steps. Sourced first; it sets `results`,
# `work`, `build`, `tests` and `lanprobe`, and sends all output to the guest's log.
set -u
export PATH=/run/vm/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LC_ALL=C.UTF-8

results=/run/results
work=/tmp/lanprobe
mkdir -p "$work" "$results/steps" "$results/requests" "$results/replies"
exec >>"$results/guest.log" 2>&1

finish() {
  local uptime _
  read -r uptime _ </proc/uptime
  echo "guest: done at $uptime s"
  echo done >"$results/finished"
  sync
  echo o >/proc/sysrq-trigger
  sleep 60
}
trap finish EXIT

read -r cmdline </proc/cmdline
cmdline_value() {
  local word
  for word in $cmdline; do
    case "$word" in "$1="*) echo "${word#*=}" ;; esac
  done
}
build="$(cmdline_value lanprobe.build)"
tests="$(cmdline_value lanprobe.tests)"
lanprobe="$build/lanprobe"
[ -x "$lanprobe" ] || { echo "guest: no lanprobe in '$build'"; exit 1; }
tool() { python3 "$tests/vm/guest_tool.py" "$@"; }

say() {
  local uptime _
  read -r uptime _ </proc/uptime
  echo "guest: [$uptime] $*"
}

# step NAME SECONDS COMMAND...: runs the command with a time limit; its output goes to
# steps/NAME.out and .err, its exit status to steps/NAME.rc.
step() {
  local name="$1" seconds="$2" status
  shift 2
  say "step $name: $*"
  timeout -k 5 "$seconds" "$@" >"$results/steps/$name.out" 2>"$results/steps/$name.err" </dev/null
  status=$?
  echo "$status" >"$results/steps/$name.rc"
  say "step $name: exit $status"
}

# The host acts on the machine only through these named requests (bed.py checks each).
request_sequence=0
host() {
  request_sequence=$((request_sequence + 1))
  local id tries reply
  printf -v id %03d "$request_sequence"
  echo "$*" >"$results/requests/.$id"
  mv "$results/requests/.$id" "$results/requests/$id"
  for ((tries = 0; tries < 300; tries++)); do
    if [ -e "$results/replies/$id" ]; then
      read -r reply <"$results/replies/$id"
      say "host $*: $reply"
      return 0
    fi
    sleep 0.1
  done
  say "host $*: no reply"
  return 1
}

# wait_for SECONDS COMMAND...: polls the command every 0.2 s until it succeeds.
wait_for() {
  local limit=$(($1 * 5)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# Shell built-ins only in what polls: under emulation every process started costs.
iface_of_mac() {
  local dev address
  for dev in /sys/class/net/*; do
    read -r address <"$dev/address" 2>/dev/null || continue
    [ "$address" = "$1" ] && { echo "${dev##*/}"; return 0; }
  done
  return 1
}
sysfs_value() {  # the first line of a sysfs file, or "unreadable"
  local value
  read -r value <"$1" 2>/dev/null || value="unreadable"
  echo "$value"
}
sysfs_is() {  # sysfs_is FILE VALUE
  local value=
  read -r value <"$1" 2>/dev/null
  [ "$value" = "$2" ]
}
carrier_is() { sysfs_is "/sys/class/net/$1/carrier" "$2"; }
speed_is() { sysfs_is "/sys/class/net/$1/speed" "$2"; }
