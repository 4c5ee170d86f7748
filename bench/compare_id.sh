#!/usr/bin/env bash
# Whole-process discovery on this machine, side by side: `lanprobe id` against
# `ip -d link show` (and `lshw -class network` with --lshw). The commands take turns
# (A B A B ...), so that a change in the machine's load reaches all of them alike; each
# line gives the median, min and max of its runs and its ratio to ip's median.
#
#   bench/compare_id.sh [-n RUNS] [--lshw] [BUILD_DIR ...]     (default: build-release, 41 runs)
#
# Several build directories (say a build before a change and one after) run in the same
# rotation. The adapter count is what each lanprobe listed in a run of its own.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=41
lshw=0
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    --lshw) lshw=1; shift ;;
    *) break ;;
  esac
done
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build-release")

labels=()
commands=()
for build in "${builds[@]}"; do
  lanprobe="$(cd "$build" && pwd)/lanprobe"
  [ -x "$lanprobe" ] || { echo "compare_id.sh: build lanprobe first ($lanprobe)" >&2; exit 2; }
  labels+=("lanprobe id ($(basename "$build"))")
  commands+=("$lanprobe id")
done
labels+=("ip -d link show")
commands+=("ip -d link show")
if [ "$lshw" = 1 ] && command -v lshw >/dev/null; then
  labels+=("lshw -class network")
  commands+=("lshw -class network")
fi

# The adapters a lanprobe listed: the devices of its JSON answer.
adapters_of() {
  "$1" id --json 2>/dev/null |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)["devices"]))' 2>/dev/null ||
    echo "?"
}

# Microseconds of one run, from bash's own clock: no process is started to read it. The
# command is split on blanks (build paths with blanks are not supported).
time_once() {
  local start end
  start=${EPOCHREALTIME/./}
  $1 >/dev/null 2>&1 || true
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

load_before="$(uptime)"
declare -A samples
for i in "${!commands[@]}"; do
  ${commands[$i]} >/dev/null 2>&1 || true  # warm the page cache first
  samples[$i]=""
done
for ((run = 0; run < runs; run++)); do
  for i in "${!commands[@]}"; do
    samples[$i]+="$(time_once "${commands[$i]}") "
  done
done

# "median min max" in ms from microsecond values.
summary() {
  tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f %.2f %.2f\n", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}

peer=$((${#builds[@]}))  # ip's index
read -r ip_median _ _ <<<"$(summary <<<"${samples[$peer]}")"
echo "load before: $load_before"
echo "load after:  $(uptime)"
printf "%-36s %8s %8s %8s %9s %s\n" command median min max "x ip" "(ms, $runs interleaved runs)"
for i in "${!commands[@]}"; do
  read -r median min max <<<"$(summary <<<"${samples[$i]}")"
  extra=""
  if [ "$i" -lt "$peer" ]; then
    extra="adapters: $(adapters_of "${commands[$i]% id}")"
  fi
  printf "%-36s %8s %8s %8s %9s %s\n" "${labels[$i]}" "$median" "$min" "$max" \
    "$(awk -v a="$median" -v b="$ip_median" 'BEGIN { printf "%.2f", a / b }')" "$extra"
done
