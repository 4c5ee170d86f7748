#!/bin/bash
# The test machine's side of the bed: runs as its first process on the host's own userland,
# drives the freshly built lanprobe against the real e1000e and virtio-net drivers, and writes
# what every step printed to the results share. The host judges it (judge.py) after power-off.
#
# Adapters (by MAC, named in bed.py): "node" is the e1000e under test behind the root port in
# slot 0, "peer" the e1000e wired to it (moved into the namespace "peer"), "virtio" the
# virtio-net on the root bus. Addresses come from 198.18.0.0/15, reserved for testing; all
# traffic stays inside this machine and the loopback socket between the two e1000e.
source "$(dirname "${BASH_SOURCE[0]}")/guest_lib.sh"
peer_carrier_is() { [ "$(ip netns exec peer cat "/sys/class/net/$1/carrier" 2>/dev/null)" = "$2" ]; }
lp=("$lanprobe" -C "$work" --factory)

node_mac=$(cmdline_value lanprobe.node)
peer_mac=$(cmdline_value lanprobe.peer)
virtio_mac=$(cmdline_value lanprobe.virtio)
say "kernel $(uname -r), lanprobe from $build"

# --- Drivers and interfaces ---------------------------------------------------------------
modprobe e1000e
modprobe virtio_net
ip link set lo up
wait_for 30 iface_of_mac "$node_mac" >/dev/null
wait_for 30 iface_of_mac "$peer_mac" >/dev/null
wait_for 30 iface_of_mac "$virtio_mac" >/dev/null
node=$(iface_of_mac "$node_mac") || { say "no node adapter"; exit 1; }
peer=$(iface_of_mac "$peer_mac") || { say "no peer adapter"; exit 1; }
virtio=$(iface_of_mac "$virtio_mac") || { say "no virtio adapter"; exit 1; }
printf 'node %s %s\npeer %s %s\nvirtio %s %s\n' "$node" "$node_mac" "$peer" "$peer_mac" \
  "$virtio" "$virtio_mac" >"$results/interfaces.txt"
for dev in "$node" "$peer" "$virtio"; do ip link set "$dev" up; done
for dev in "$node" "$peer" "$virtio"; do wait_for 20 carrier_is "$dev" 1 || say "$dev: no carrier"; done

# --- Discovery against the guest's own view -------------------------------------------------
lspci -D -nn -vv >"$results/lspci.txt" 2>/dev/null
ls /sys/class/net >"$results/class-net.txt"
for role in node peer virtio; do
  dev=${!role}
  ethtool "$dev" >"$results/ethtool-$role.txt" 2>&1
  ethtool -i "$dev" >"$results/ethtool-i-$role.txt" 2>&1
  # The PCI function: the device itself, or the parent of a virtio device.
  function="$(readlink -f "/sys/class/net/$dev/device")"
  case "$(basename "$function")" in virtio*) function="$(dirname "$function")" ;; esac
  basename "$function" >"$results/pci-$role.txt"
done
step id 120 "$lanprobe" -C "$work" id --xml
step id-table 120 "$lanprobe" -C "$work" id
step id-factory 120 "${lp[@]}" id --xml
step id-factory-table 120 "${lp[@]}" id
# The component's own catalog, outside and in factory mode: the judge takes the lists of
# network tests from it.
step catalog 120 "$lanprobe" -C "$work" catalog --xml
step catalog-factory 120 "${lp[@]}" catalog --xml
# Into tmpfs first, as the sysroot below copies it; the share is slow with many small files.
step snapshot 120 python3 "$tests/fixtures/snapshot_sysfs.py" /tmp/snapshot
cp -a /tmp/snapshot "$results/snapshot" &
snapshot_copy=$!

# --- Across the emulated wire ---------------------------------------------------------------
ip netns add peer
ip link set "$peer" netns peer
ip netns exec peer ip link set lo up
ip netns exec peer ip addr add 198.18.0.2/24 dev "$peer"
ip netns exec peer ip link set "$peer" up
ip addr add 198.18.0.1/24 dev "$node"
wait_for 20 carrier_is "$node" 1 || say "node: no carrier"
wait_for 20 peer_carrier_is "$peer" 1 || say "peer: no carrier"
step wire-id 120 "${lp[@]}" id --xml
node_dev=$(tool device-name "$results/steps/wire-id.out" "$node_mac")
virtio_dev=$(tool device-name "$results/steps/wire-id.out" "$virtio_mac")
echo "node $node_dev" >"$results/devices.txt"
echo "virtio $virtio_dev" >>"$results/devices.txt"
say "component names: node $node_dev, virtio $virtio_dev"

step link 120 "${lp[@]}" run "$node_dev" linkTest
step speed 120 "${lp[@]}" run "$node_dev" speedTest Speed=1000
step speed-wrong 120 "${lp[@]}" run "$node_dev" speedTest Speed=100
step ping 120 "${lp[@]}" run --xml "$node_dev" pingTest remoteIP=198.18.0.2
step ping-silent 120 "${lp[@]}" run "$node_dev" pingTest remoteIP=198.18.0.99 timeout=2

# Heartbeat: the test waits for the partner's heartbeat, so it starts first.
step heartbeat 150 "${lp[@]}" run "$node_dev" heartbeatTest timeout=60 &
heartbeat_test=$!
sleep 3
step heartbeat-partner 120 ip netns exec peer "$lanprobe" partner heartbeat 198.18.0.1 --timeout 60
wait "$heartbeat_test"

# File transfer from a plain HTTP server in the peer namespace, with checksum files made on the
# host (bed.py) by an implementation of its own. The test wants three quarters of the link
# speed; emulated e1000e move far less than 1 Gbit/s, but report a forced speed without
# throttling to it, so both ends are forced to 10 Mbit/s for the transfer.
ethtool -s "$node" speed 10 duplex full autoneg off
ip netns exec peer ethtool -s "$peer" speed 10 duplex full autoneg off
wait_for 20 speed_is "$node" 10 || say "node: not at 10 Mbit/s"
wait_for 20 carrier_is "$node" 1
cat "/sys/class/net/$node/speed" >"$results/speed-node-forced.txt"
step speed-forced 120 "${lp[@]}" run "$node_dev" speedTest Speed=10
mkdir -p /tmp/www
cp "$results/input/"* /tmp/www/
ip netns exec peer python3 -m http.server 80 --bind 198.18.0.2 --directory /tmp/www \
  >"$results/http-server.log" 2>&1 &
http_server=$!
wait_for 20 ip netns exec peer bash -c 'exec 3<>/dev/tcp/198.18.0.2/80' 2>/dev/null
step transfer 180 "${lp[@]}" run "$node_dev" FileTransferTest serverIPAddress=198.18.0.2 \
  dataFilePath=/transfer.dat crcFilePath=/transfer.crc timeout=30
step transfer-bad-crc 180 "${lp[@]}" run "$node_dev" FileTransferTest serverIPAddress=198.18.0.2 \
  dataFilePath=/transfer.dat crcFilePath=/transfer-bad.crc timeout=30
kill "$http_server" 2>/dev/null
wait "$http_server" 2>/dev/null

ethtool -s "$node" autoneg on
ip netns exec peer ethtool -s "$peer" autoneg on
wait_for 20 speed_is "$node" 1000 || say "node: not back at 1000 Mbit/s"
wait_for 20 carrier_is "$node" 1

# Wake-on-LAN: the partner serves the request from the peer namespace; the magic packet is
# caught on the node's wire; the power-off is a harmless command.
timeout 120 tcpdump -i "$node" -n -U -c 1 -w "$results/wol-magic.pcap" 'udp port 9' \
  >"$results/tcpdump.log" 2>&1 &
capture=$!
ip netns exec peer timeout 120 "$lanprobe" partner wol-server --interface "$peer" --count 1 \
  >"$results/wol-server.log" 2>&1 &
wol_server=$!
sleep 2
step wol 150 env LANPROBE_POWEROFF_COMMAND="touch /tmp/power-off-requested" \
  "$lanprobe" -C "$work" --factory run "$node_dev" WOLTest
[ -e /tmp/power-off-requested ] && echo yes >"$results/power-off-requested"
# The magic packet follows the acknowledgement; give it a moment, then stop both.
wait_for 15 sh -c "! kill -0 $capture 2>/dev/null"
kill "$capture" "$wol_server" 2>/dev/null
wait "$wol_server"
echo $? >"$results/wol-server.rc"
wait "$capture"

# --- Vendor diagnostics through the Broadcom library ------------------------------------------
# In a sysroot the node's function reads as a BCM5721 (14e4:1659): the component identifies it
# as Broadcom and runs its vendor tests through libbmapi, whose requests go by interface name to
# the real e1000e driver. Most of them run the driver's offline self-test, which drops the link
# for a moment; the library waits for it to come back before it answers. The sysroot is the
# snapshot above, without the peer adapter that has left this namespace since.
wait_for 20 carrier_is "$node" 1 || say "node: no carrier before the vendor tests"
sysroot=/tmp/broadcom-sysroot
bash "$tests/vm/broadcom_sysroot.sh" /tmp/snapshot "$sysroot" "$node" \
  >"$results/broadcom-function.txt" 2>"$results/broadcom-sysroot.err"
echo $? >"$results/broadcom-sysroot.rc"
vendor=(env LANPROBE_SYSROOT="$sysroot" "$lanprobe" -C "$work" --factory)
step vendor-id 120 "${vendor[@]}" id --xml
# The same interface, so the same name as without the sysroot (the judge checks it).
broadcom_dev=$node_dev
# The driver's own answer, for reference: which of its self-tests pass on this machine.
step ethtool-selftest 120 ethtool -t "$node" offline
wait_for 30 carrier_is "$node" 1
# A host that runs a vendor test whose offline self-test takes the link down, and right after
# it a generic test that needs the link: the register test (run with the driver suspended)
# and the EEPROM test (run without), each followed by the link test.
mkdir -p "$results/sequence"
step sequence 300 env LANPROBE_SYSROOT="$sysroot" python3 "$tests/vm/guest_tool.py" sequence-host \
  "$build/liblanprobe.so" /tmp/sequence-host "$results/sequence" "$node" "$broadcom_dev" \
  MACRegTest linkTest EEPROMTest linkTest
wait_for 30 carrier_is "$node" 1
# Every vendor test that needs no answer and no parameter, in one process.
skip=()
for test in pingTest WOLTest heartbeatTest FileTransferTest MACaddrVerifyTest linkTest speedTest \
  MACBadAddrTest MACRangeTest dupMacTest LEDTest NicSpeedTest; do
  skip+=(--skip "$test")
done
step vendor-all 400 "${vendor[@]}" run --all "$broadcom_dev" --retries 0 "${skip[@]}"
# The operator cannot know the blink count here: an unsure answer fails, and so does Cancel.
step vendor-LEDTest-unsure 120 "${vendor[@]}" --answer START --answer "Do not know" \
  run --retries 0 "$broadcom_dev" LEDTest delay=0
step vendor-LEDTest-cancel 120 "${vendor[@]}" --answer Cancel \
  run --retries 0 "$broadcom_dev" LEDTest delay=0
wait_for 30 carrier_is "$node" 1
node_speed=$(cat "/sys/class/net/$node/speed" 2>/dev/null)
echo "$node_speed" >"$results/vendor-node-speed.txt"
other_speed=100
[ "$node_speed" = 100 ] && other_speed=1000
echo "$other_speed" >"$results/vendor-other-speed.txt"
step vendor-NicSpeedTest 120 "${vendor[@]}" run --retries 0 "$broadcom_dev" NicSpeedTest \
  "Speed=$node_speed"
step vendor-NicSpeedTest-wrong 120 "${vendor[@]}" run --retries 0 "$broadcom_dev" NicSpeedTest \
  "Speed=$other_speed"
wait_for 30 carrier_is "$node" 1
# The library called directly, diagnostic by diagnostic; it waits for the link itself at the end.
step bmapi-direct 300 env LANPROBE_SYSROOT="$sysroot" python3 "$tests/vm/bmapi_check.py" \
  "$build/libbmapi.so" "$node" "$results/bmapi-direct.json"

# --- Carrier loss ---------------------------------------------------------------------------
host link-down virtio
wait_for 10 carrier_is "$virtio" 0
cat "/sys/class/net/$virtio/carrier" >"$results/carrier-virtio-down.txt"
step link-virtio-down 120 "${lp[@]}" run "$virtio_dev" linkTest
host link-up virtio
wait_for 10 carrier_is "$virtio" 1
cat "/sys/class/net/$virtio/carrier" >"$results/carrier-virtio-up.txt"
step link-virtio-up 120 "${lp[@]}" run "$virtio_dev" linkTest

# QEMU's e1000e drops its link on set_link, but the driver does not notice until it looks
# again: a renegotiation (ethtool -r) makes it look.
host link-down node
if ! wait_for 5 carrier_is "$node" 0; then
  echo "ethtool -r" >"$results/carrier-node-how.txt"
  ethtool -r "$node"
  wait_for 15 carrier_is "$node" 0
fi
cat "/sys/class/net/$node/carrier" >"$results/carrier-node-down.txt"
step link-node-down 120 "${lp[@]}" run "$node_dev" linkTest
host link-up node
if ! wait_for 5 carrier_is "$node" 1; then
  ethtool -r "$node"
  wait_for 15 carrier_is "$node" 1
fi
cat "/sys/class/net/$node/carrier" >"$results/carrier-node-up.txt"
step link-node-up 120 "${lp[@]}" run "$node_dev" linkTest

# --- An adapter removed while the component runs ------------------------------------------
# Deleting the namespace returns the peer adapter; a host process then identifies, waits while
# the machine removes that adapter, identifies again and runs a test on it.
ip netns del peer
wait_for 10 iface_of_mac "$peer_mac" >/dev/null
say "peer adapter back as $(iface_of_mac "$peer_mac")"
mkdir -p "$results/removal"
tool removal-host "$build/liblanprobe.so" /tmp/removal-host "$peer_mac" "$results/removal" \
  /tmp/removal-go /tmp/removal-ready &
removal_host=$!
wait_for 120 test -e /tmp/removal-ready
host remove peer
wait_for 30 sh -c "! grep -qx '$peer_mac' /sys/class/net/*/address"
ls /sys/class/net >"$results/removal/class-net-after.txt"
lspci -D -n >"$results/removal/lspci-after.txt" 2>/dev/null
touch /tmp/removal-go
wait "$removal_host"
echo $? >"$results/removal/host.rc"
step id-after-removal 120 "${lp[@]}" id --xml
wait "$snapshot_copy"
