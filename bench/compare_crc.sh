#!/usr/bin/env bash
# Whole-file checksum speed on this machine, side by side: the checksum list of a cached 1 GiB
# file (crc32_bench's BM_ChecksumFile) against coreutils `cksum` on the same file.
#
#   bench/compare_crc.sh [BUILD_DIR] [RUNS]      (default: build, 5 runs; best run shown)
#
# The file lives in a fresh temporary directory that is removed at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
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

# "real cpu" seconds of the fastest (by wall clock) of $runs runs of cksum; cpu = user + system.
cksum_times() {
  local i line best=""
  for ((i = 0; i < runs; i++)); do
    line=$({ TIMEFORMAT='%R %U %S'; time cksum "$file" >/dev/null; } 2>&1)
    best=$(printf '%s\n%s\n' "$best" "$line" | awk 'NF == 3 { r = $1; c = $2 + $3
      if (b == "" || r < b) { b = r; bc = c } } END { printf "%.4f %.4f", b, bc }')
  done
  echo "$best"
}

# The same for ComputeChecksumFile, from the benchmark's own repetitions (ms per pass).
ours_times() {
  LANPROBE_CRC_BENCH_FILE="$file" "$bench" --benchmark_filter='^BM_ChecksumFile' \
    --benchmark_repetitions="$runs" --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 == "\"BM_ChecksumFile/real_time\"" { if (b == "" || $3 < b) { b = $3; bc = $4 } }
      END { printf "%.4f %.4f", b / 1000, bc / 1000 }'
}

read -r cksum_real cksum_cpu <<<"$(cksum_times)"
read -r ours_real ours_cpu <<<"$(ours_times)"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs; 1 GiB file, cached; best of $runs"
printf "%-22s %10s %8s %10s %8s\n" command real_s GB/s cpu_s "GB/cpu-s"
row() {
  awk -v name="$1" -v r="$2" -v c="$3" -v bytes="$size" \
    'BEGIN { printf "%-22s %10.4f %8.2f %10.4f %8.2f\n", name, r, bytes / r / 1e9, c, bytes / c / 1e9 }'
}
row "cksum FILE" "$cksum_real" "$cksum_cpu"
row "ComputeChecksumFile" "$ours_real" "$ours_cpu"
