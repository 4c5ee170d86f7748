#!/usr/bin/env bash
# The file transfer test's fetch and checksum path against curl + cksum, side by side: nginx
# serves a random file (1 GiB by default) on port 80 of the loopback of a private network
# namespace; both clients fetch it there. Prints the median, min and max of N
# interleaved runs and the ratio of the medians.
#
#   bench/compare_transfer.sh [BUILD_DIR] [SIZE_MIB] [RUNS]     (default: build-release, 1024, 5)
#
# Needs root (for the namespace and port 80); installs nginx when it is missing.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  # Inside the namespace: nginx up, the runs, nginx down.
  work="$2" driver="$3" size_mib="$4" runs="$5"
  ip link set lo up
  nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  trap 'kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true' EXIT
  for ((i = 0; i < 100; i++)); do
    curl -sf -o /dev/null "http://127.0.0.1/share/sums.txt" && break
    sleep 0.1
  done
  curl -sf -o /dev/null "http://127.0.0.1/share/data.bin"  # warm the page cache
  cd "$work/client"
  ours_run() { echo "lanprobe $("$driver" transfer 127.0.0.1 /share/data.bin /share/sums.txt lo 127.0.0.1)"; }
  curl_run() {
    local start fetched end
    start=$(date +%s%N)
    curl -sf -o data.bin "http://127.0.0.1/share/data.bin"
    fetched=$(date +%s%N)
    cksum data.bin >/dev/null
    end=$(date +%s%N)
    rm -f data.bin
    awk -v f="$((fetched - start))" -v e="$((end - start))" -v c="$((end - fetched))" \
      -v mib="$size_mib" 'BEGIN { printf "curl fetch_s=%.4f rate_mbps=%.1f checksum_s=%.4f total_s=%.4f\n",
        f / 1e9, mib * 8 / (f / 1e9), c / 1e9, e / 1e9 }'
  }
  # Alternate which client goes first, so that neither always meets the warmer machine.
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then curl_run; ours_run; else ours_run; curl_run; fi
  done
  exit 0
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build-release}" && pwd)"
size_mib="${2:-1024}"
runs="${3:-5}"
driver="$build/bench/transfer_bench"
[ -x "$driver" ] || { echo "compare_transfer.sh: build transfer_bench first ($driver)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "compare_transfer.sh: needs root" >&2; exit 2; }
if ! command -v nginx >/dev/null; then
  apt-get install -y -qq nginx >/dev/null 2>&1 || true
fi
command -v nginx >/dev/null || { echo "compare_transfer.sh: nginx is not installed" >&2; exit 2; }

work="$(mktemp -d /tmp/lanprobe-transfer.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/www/share" "$work/client" "$work/tmp"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/www/share/data.bin"
"$driver" checksums "$work/www/share/data.bin" "$work/www/share/sums.txt"
cat >"$work/nginx.conf" <<CONF
daemon off;
user root;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:80;
    root $work/www;
  }
}
CONF

# A network namespace of our own: port 80 is free there, and it disappears with its processes.
results="$(unshare -n -- bash "${BASH_SOURCE[0]}" --inside "$work" "$driver" "$size_mib" "$runs")"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
printf "%s MiB file over loopback (nginx, port 80), %s interleaved runs: median [min-max]\n" \
  "$size_mib" "$runs"
printf "%-10s %27s %27s %27s %27s\n" client "fetch (s)" "rate (Mbit/s)" "checksum (s)" \
  "fetch+checksum (s)"
# "median min max" of one figure of one client's runs.
stats() {
  grep "^$1 " <<<"$results" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k { print $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.4f %.4f %.4f", m, v[1], v[NR] }'
}
cell() { awk -v s="$(stats "$1" "$2")" 'BEGIN { split(s, v, " ")
  printf "%10.3f [%6.3f-%6.3f]", v[1], v[2], v[3] }'; }
for client in lanprobe curl; do
  printf "%-10s %27s %27s %27s %27s\n" "$client" "$(cell "$client" fetch_s)" \
    "$(cell "$client" rate_mbps)" "$(cell "$client" checksum_s)" "$(cell "$client" total_s)"
done
awk -v a="$(stats lanprobe total_s | cut -d' ' -f1)" -v b="$(stats curl total_s | cut -d' ' -f1)" \
  'BEGIN { printf "ratio (lanprobe / curl + cksum, median fetch+checksum): %.2fx\n", a / b }'
echo "(lanprobe rate: its own measure over the receive calls; curl rate: size / fetch time;"
echo " Mbit = 2^20 bits. lanprobe fetch+checksum also fetches the checksum file and compares.)"
