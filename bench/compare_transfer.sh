#!/usr/bin/env bash
# The file transfer test's fetch and checksum path against curl + cksum, side by side: nginx
# serves a random file (1 GiB by default) on port 80 of the loopback of a private network
# namespace; both clients fetch it there. Prints the median and the best of N runs.
#
#   bench/compare_transfer.sh [BUILD_DIR] [SIZE_MIB] [RUNS]     (default: build, 1024, 3)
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
  for ((i = 0; i < runs; i++)); do
    ours="$("$driver" transfer 127.0.0.1 /share/data.bin /share/sums.txt lo 127.0.0.1)"
    echo "lanprobe $ours"
    start=$(date +%s%N)
    curl -sf -o data.bin "http://127.0.0.1/share/data.bin"
    fetched=$(date +%s%N)
    cksum data.bin >/dev/null
    end=$(date +%s%N)
    rm -f data.bin
    awk -v f="$((fetched - start))" -v e="$((end - start))" -v c="$((end - fetched))" \
      -v mib="$size_mib" 'BEGIN { printf "curl fetch_s=%.4f rate_mbps=%.1f checksum_s=%.4f total_s=%.4f\n",
        f / 1e9, mib * 8 / (f / 1e9), c / 1e9, e / 1e9 }'
  done
  exit 0
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size_mib="${2:-1024}"
runs="${3:-3}"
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

printf "%s MiB file over loopback (nginx, port 80), %s runs: median / best\n" "$size_mib" "$runs"
printf "%-10s %19s %19s %19s %19s\n" client "fetch (s)" "rate (Mbit/s)" "checksum (s)" \
  "fetch+checksum (s)"
for client in lanprobe curl; do
  grep "^$client " <<<"$results" | awk -v name="$client" '
    { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1], NR] = kv[2] } }
    function stat(key, best_is_max,   n, i, j, t, a) {
      n = NR
      for (i = 1; i <= n; i++) a[i] = v[key, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      m = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      return sprintf("%9.3f / %7.3f", m, best_is_max ? a[n] : a[1])
    }
    END { printf "%-10s %19s %19s %19s %19s\n", name, stat("fetch_s", 0), stat("rate_mbps", 1),
          stat("checksum_s", 0), stat("total_s", 0) }'
done
echo "(lanprobe rate: its own measure over the receive calls; curl rate: size / fetch time;"
echo " Mbit = 2^20 bits. lanprobe fetch+checksum also fetches the checksum file and compares.)"
