#!/usr/bin/env bash
# Whole-process discovery on this machine, side by side: `lanprobe id` against
# `ip -d link show` and `lshw -class network`. Prints the median and the best of N runs.
#
#   bench/compare_id.sh [BUILD_DIR] [RUNS]      (default: build, 30 runs)
#
# Installs lshw when it is missing and the script runs as root.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-30}"
lanprobe="$build/lanprobe"
[ -x "$lanprobe" ] || { echo "compare_id.sh: build lanprobe first ($lanprobe)" >&2; exit 2; }

if ! command -v lshw >/dev/null && [ "$(id -u)" -eq 0 ]; then
  apt-get install -y -qq lshw >/dev/null 2>&1 || true
fi

# Milliseconds of each of $runs runs of the command, one per line.
times_of() {
  local start end i
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$(((end - start) / 1000))"
  done
}

# "median best" in ms from microsecond lines.
summary() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%8.1f %8.1f\n", m / 1000, v[1] / 1000 }'
}

printf "%-24s %8s %8s   (ms, %d runs; adapters found by lanprobe: %s)\n" command median best \
  "$runs" "$("$lanprobe" id 2>/dev/null | grep -c '<device ' || true)"
report() {
  local label="$1"; shift
  if ! command -v "$1" >/dev/null; then
    printf "%-24s %s\n" "$label" "not installed"
    return
  fi
  "$@" >/dev/null 2>&1 || true  # warm the page cache first
  printf "%-24s %s\n" "$label" "$(times_of "$@" | summary)"
}
report "lanprobe id" "$lanprobe" id
report "ip -d link show" ip -d link show
report "lshw -class network" lshw -class network
