#!/usr/bin/env bash
# Installs into a staging prefix and checks the partner programs' systemd units: systemd's own
# verification (skipped without systemd-analyze), and the hardening they must keep.
#   systemd_units_test.sh BUILD_DIR
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >/dev/null
units="$stage/usr/lib/systemd/system"
heartbeat="$units/lanprobe-heartbeat@.service"
wol_server="$units/lanprobe-wol-server.service"

for unit in "$heartbeat" "$wol_server"; do
  grep -q "^ExecStart=$stage/usr/bin/lanprobe partner " "$unit" ||
    fail "$(basename "$unit") does not start the installed lanprobe"
  for line in DynamicUser=yes CapabilityBoundingSet= AmbientCapabilities= NoNewPrivileges=yes \
    ProtectSystem=strict; do
    grep -qx "$line" "$unit" || fail "$(basename "$unit") lacks $line"
  done
done
grep -q "partner heartbeat .*%I$" "$heartbeat" || fail "the heartbeat's address is not the instance"

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed"
  exit 77
fi
# An instance of the template, as systemctl would start it.
cp "$heartbeat" "$units/lanprobe-heartbeat@192.0.2.10.service"
output="$(cd "$units" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
  "$units/lanprobe-heartbeat@192.0.2.10.service" "$wol_server" 2>&1)" ||
  { echo "$output" >&2; fail "systemd-analyze verify"; }
# Warnings about the units themselves fail too; ones about the machine's other units do not.
if grep -i "lanprobe" <<<"$output"; then fail "systemd-analyze warns about the units"; fi
echo "units verified"
