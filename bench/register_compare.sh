#!/usr/bin/env bash
# dupMacTest's register cost per run, the file ./dupmaclist.xml against PostgreSQL, on a private
# server that this script starts (the tests' own: initdb in a folder under /tmp, a Unix socket
# only) and stops again however it ends.
#
#   bench/register_compare.sh [BUILD_DIR] [register_bench options]
#                                           (default: build-release; see register_bench.cpp)
#
# Needs PostgreSQL (Debian package postgresql) and a build with --bench.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build="$1"
  shift
fi
bench="$build/bench/register_bench"
[ -x "$bench" ] || { echo "register_compare.sh: build it first: scripts/setup.sh build --release --bench" >&2; exit 2; }
server="$root/tests/support/postgres/private_postgres.sh"

state="$(mktemp -d /tmp/lp-bench.XXXXXX)"
stop() {
  bash "$server" stop "$state/conninfo" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap stop EXIT
bash "$server" start "$state/conninfo"
echo "machine: $(nproc) cores, $(uptime)"
"$bench" --conninfo "$(cat "$state/conninfo")" "$@"
