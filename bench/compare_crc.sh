#!/usr/bin/env bash
# Whole-file checksum speed on this machine, side by side: the checksum list of a cached 1 GiB
# file (crc32_bench's BM_ChecksumFile) against coreutils `cksum` on the same file.
#
#   bench/compare_crc.sh [BUILD_DIR] [RUNS]      (default: build-release, 5 runs)
#
# The file lives in a fresh temporary directory that is removed at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-release}"
runs="${2:-5}"
bench="$build/bench/crc32_bench"
[ -x "$bench" ] || { echo "compare_crc.sh: build crc32_bench first ($bench)" >&2; exit 2; }
command -v cksum >/dev/null || { echo "compare_crc.sh: cksum not found" >&2; exit 2; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/compare-crc-XXXXXX")"
trap 'rm -rf "$dir"' EXIT
file="$dir/data.bin"
size=$((1 << 30))

head -c "$size" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache
cat "$file" >/dev/null

# Runs alternate between the two (cksum first in odd runs, ours first in even ones), so both
# see the same machine; each run prints "name real_s cpu_s".
cksum_run() {
  local line
  line=$({ TIMEFORMAT='%R %U %S'; time cksum "$file" >/dev/null; } 2>&1)
  awk -v l="$line" 'BEGIN { split(l, t, " "); printf "cksum %.4f %.4f\n", t[1], t[2] + t[3] }'
}
# One timed pass of ComputeChecksumFile (after the benchmark's own warming pass), in process.
ours_run() {
  "$bench" --benchmark_filter='^BM_ChecksumFile/' --benchmark_min_time=0 \
    --benchmark_out="$dir/ours.csv" --benchmark_out_format=csv >/dev/null 2>&1
  awk -F, '$1 == "\"BM_ChecksumFile/real_time\"" { printf "ours %.4f %.4f\n", $3 / 1000, $4 / 1000 }' \
    "$dir/ours.csv"
}
samples="$(
  export LANPROBE_CRC_BENCH_FILE="$file"
  for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then cksum_run; ours_run; else ours_run; cksum_run; fi
  done
)"

# "median min max" of column $2 (2: real, 3: cpu) of the named runs.
stats() {
  awk -v n="$1" -v c="$2" '$1 == n { print $c }' <<<"$samples" | sort -g | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.4f %.4f %.4f", m, v[1], v[NR] }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs; 1 GiB file, cached;" \
  "$runs interleaved runs each"
printf "%-22s %28s %8s %10s %8s\n" command "real_s median [min-max]" GB/s cpu_s "GB/cpu-s"
row() {
  local name="$1" real cpu
  read -r -a real <<<"$(stats "$2" 2)"
  read -r -a cpu <<<"$(stats "$2" 3)"
  awk -v name="$name" -v r="${real[0]}" -v lo="${real[1]}" -v hi="${real[2]}" -v c="${cpu[0]}" \
    -v bytes="$size" 'BEGIN { printf "%-22s %8.4f [%7.4f-%7.4f] %8.2f %10.4f %8.2f\n", name, r, lo, hi,
      bytes / r / 1e9, c, bytes / c / 1e9 }'
}
row "cksum FILE" cksum
row "ComputeChecksumFile" ours
awk -v a="$(stats ours 2 | cut -d' ' -f1)" -v b="$(stats cksum 2 | cut -d' ' -f1)" \
  'BEGIN { printf "ratio (ours / cksum, median real time): %.2fx\n", a / b }'
echo "(cksum: whole process, shell-timed; ComputeChecksumFile: one in-process pass)"
