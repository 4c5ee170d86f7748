#!/bin/bash
# The "wide" test machine's side of the bed: an adapter of every kind QEMU emulates that
# Debian's kernel drives, on the root bus, behind a PCI bridge, behind a PCI Express switch
# and on USB (bed.py names them by role and MAC). It records what the guest's own tools say of
# each (lspci, ethtool, sysfs), what lanprobe says, runs the generic tests on every adapter,
# the vendor tests through a Broadcom sysroot on each driver with ethtool self-tests, and plugs
# an adapter in and out under one host process. The host judges it (judge_wide.py).
#
# Wires: e1000 <-> rtl8139 (198.18.1.0/24) and e100 <-> pcnet (198.18.2.0/24); the second end
# of each goes into a namespace of its own. The other adapters are unwired: the host drops
# their link before the drivers load, as an unplugged cable would.
source "$(dirname "${BASH_SOURCE[0]}")/guest_lib.sh"
lp=("$lanprobe" -C "$work" --factory)
# Runs at the same time each have a working folder of their own.
mkdir -p "$work-peerA" "$work-peerB" "$work-e100" "$work-silent"

wired=(e1000 rtl8139 e100 pcnet)
unwired=(tulip ne2k vmxnet3 e1000-82544gc e1000-82545em usb)
roles=("${wired[@]}" "${unwired[@]}")
declare -A mac iface
for role in "${roles[@]}" hot; do mac[$role]=$(cmdline_value "lanprobe.$role"); done
say "kernel $(uname -r), lanprobe from $build"

# --- Drivers and interfaces ---------------------------------------------------------------
for role in "${unwired[@]}"; do host link-down "$role"; done
for module in e1000 e100 8139cp 8139too pcnet32 tulip ne2k-pci vmxnet3 rocker xhci_pci \
  cdc_ether rndis_host; do
  modprobe "$module" 2>/dev/null || say "no module $module"
done
ip link set lo up
say "drivers loaded"
: >"$results/interfaces.txt"
for role in "${roles[@]}"; do
  wait_for 30 iface_of_mac "${mac[$role]}" >/dev/null
  iface[$role]=$(iface_of_mac "${mac[$role]}") || { say "no $role adapter"; continue; }
  ip link set "${iface[$role]}" up
done
for role in "${wired[@]}"; do
  [ -n "${iface[$role]:-}" ] && { wait_for 20 carrier_is "${iface[$role]}" 1 || say "$role: no carrier"; }
done
say "interfaces up, the wired ones with their carrier"
sleep 2  # the unwired drivers settle on their link state too
for role in "${roles[@]}"; do
  dev=${iface[$role]:-}
  [ -n "$dev" ] || continue
  # The PCI function, or "none" for an adapter on another bus (USB).
  function="$(readlink -f "/sys/class/net/$dev/device")"
  pci=$(basename "$function")
  [[ "$pci" =~ ^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]$ ]] || pci=none
  echo "$role $dev ${mac[$role]} $pci" >>"$results/interfaces.txt"
  ethtool "$dev" >"$results/ethtool-$role.txt" 2>&1
  ethtool -i "$dev" >"$results/ethtool-i-$role.txt" 2>&1
  for file in carrier speed duplex operstate; do
    echo "$file $(sysfs_value "/sys/class/net/$dev/$file")"
  done >"$results/sysfs-$role.txt"
done
lspci -D -nn -vv >"$results/lspci.txt" 2>/dev/null
for slot in /sys/bus/pci/slots/*; do echo "${slot##*/} $(sysfs_value "$slot/address")"; done \
  >"$results/slots.txt"

# --- Discovery against the guest's own view -------------------------------------------------
step id 120 "$lanprobe" -C "$work" id --xml
step id-factory 120 "${lp[@]}" id --xml
step id-debug 120 "$lanprobe" -C "$work" --debug id
step catalog-factory 120 "${lp[@]}" catalog --xml
# Into tmpfs first, as the sysroots below copy it; the share is slow with many small files.
step snapshot 120 python3 "$tests/fixtures/snapshot_sysfs.py" /tmp/snapshot
cp -a /tmp/snapshot "$results/snapshot" &
snapshot_copy=$!

# --- Vendor tests through the Broadcom library, one driver of each kind at once -------------
# In one sysroot the three adapters read as BCM5721s; their vendor tests run side by side, as
# the offline self-tests mostly wait. The drivers' own answers come first, for reference.
skip=()
# The adapters have no address yet, so they carry no ping, wake-up, heartbeat or transfer test.
for test in MACaddrVerifyTest linkTest speedTest MACBadAddrTest MACRangeTest dupMacTest LEDTest \
  NicSpeedTest; do
  skip+=(--skip "$test")
done
vendor_roles=(e1000 e100 pcnet)
jobs_now=()
for role in "${vendor_roles[@]}"; do
  step "ethtool-selftest-$role" 120 ethtool -t "${iface[$role]}" offline &
  jobs_now+=($!)
done
wait "${jobs_now[@]}"
for role in "${wired[@]}"; do wait_for 30 carrier_is "${iface[$role]}" 1; done
sysroot=/tmp/broadcom-sysroot
bash "$tests/vm/broadcom_sysroot.sh" /tmp/snapshot "$sysroot" \
  "${iface[e1000]},${iface[e100]},${iface[pcnet]}" >"$results/broadcom-functions.txt" \
  2>"$results/broadcom-sysroot.err"
echo $? >"$results/broadcom-sysroot.rc"
vendor=(env LANPROBE_SYSROOT="$sysroot" "$lanprobe" -C "$work" --factory)
step vendor-id 120 "${vendor[@]}" id --xml
jobs_now=()
for role in "${vendor_roles[@]}"; do
  mkdir -p "$work-$role"
  step "vendor-all-$role" 400 env LANPROBE_SYSROOT="$sysroot" "$lanprobe" -C "$work-$role" \
    --factory run --all "${mac[$role]}" --retries 0 "${skip[@]}" &
  jobs_now+=($!)
done
wait "${jobs_now[@]}"
for role in "${wired[@]}"; do wait_for 30 carrier_is "${iface[$role]}" 1; done

# --- Generic tests on every adapter, in one host process ------------------------------------
# The speed each adapter is expected at: what ethtool says, or the test's default when it
# says none (the test must then fail cleanly).
plan="$results/runs-plan.txt"
: >"$plan"
for role in "${roles[@]}"; do
  [ -n "${iface[$role]:-}" ] || continue
  speed=$(sed -n 's/^[[:space:]]*Speed: \([0-9]*\)Mb\/s$/\1/p' "$results/ethtool-$role.txt")
  ethtool "${iface[$role]}" >"$results/ethtool-before-runs-$role.txt" 2>&1
  echo "carrier $(sysfs_value "/sys/class/net/${iface[$role]}/carrier")" \
    >"$results/sysfs-before-runs-$role.txt"
  echo "$role-link ${mac[$role]} linkTest" >>"$plan"
  echo "$role-speed ${mac[$role]} speedTest Speed=${speed:-10}" >>"$plan"
  echo "$role-mac ${mac[$role]} MACaddrVerifyTest" >>"$plan"
done
mkdir -p "$results/runs"
step runs 600 python3 "$tests/vm/guest_tool.py" runs-host "$build/liblanprobe.so" /tmp/runs-host "$results/runs" "$plan"

# --- Ping over both wires, from both ends ---------------------------------------------------
pair() {  # pair NAMESPACE NODE PEER SUBNET
  local ns=$1 node=${iface[$2]} peer=${iface[$3]} subnet=$4
  ip netns add "$ns"
  ip link set "$peer" netns "$ns"
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip addr add "$subnet.2/24" dev "$peer"
  ip netns exec "$ns" ip link set "$peer" up
  ip addr add "$subnet.1/24" dev "$node"
  wait_for 20 carrier_is "$node" 1 || say "$2: no carrier"
  wait_for 20 ip netns exec "$ns" sh -c "[ \"\$(cat /sys/class/net/$peer/carrier)\" = 1 ]"
}
pair peerA e1000 rtl8139 198.18.1
pair peerB e100 pcnet 198.18.2
# All at once: each waits on its own echo replies, and the two ends of a wire each have a
# working folder of their own.
jobs_now=()
step ping-e1000 120 "${lp[@]}" run "${mac[e1000]}" pingTest remoteIP=198.18.1.2 &
jobs_now+=($!)
step ping-rtl8139 120 ip netns exec peerA "$lanprobe" -C "$work-peerA" --factory \
  run "${mac[rtl8139]}" pingTest remoteIP=198.18.1.1 &
jobs_now+=($!)
step ping-e100 120 "$lanprobe" -C "$work-e100" --factory run "${mac[e100]}" pingTest \
  remoteIP=198.18.2.2 &
jobs_now+=($!)
step ping-pcnet 120 ip netns exec peerB "$lanprobe" -C "$work-peerB" --factory \
  run "${mac[pcnet]}" pingTest remoteIP=198.18.2.1 &
jobs_now+=($!)
step ping-e1000-silent 120 "$lanprobe" -C "$work-silent" --factory run "${mac[e1000]}" \
  pingTest remoteIP=198.18.1.99 timeout=2 &
jobs_now+=($!)
wait "${jobs_now[@]}"

# --- Hot-plug under one host process --------------------------------------------------------
mkdir -p "$results/hotplug" /tmp/hotplug
tool hotplug-host "$build/liblanprobe.so" /tmp/hotplug-host "${mac[hot]}" "$results/hotplug" \
  /tmp/hotplug >"$results/hotplug/host.out" 2>&1 &
hotplug_host=$!
wait_for 120 test -e /tmp/hotplug/ready-1
host plug hot
wait_for 30 iface_of_mac "${mac[hot]}" >/dev/null || say "the plugged adapter has no interface"
hot_iface=$(iface_of_mac "${mac[hot]}")
echo "hot ${hot_iface:-none} ${mac[hot]} $(basename "$(readlink -f "/sys/class/net/$hot_iface/device")")" \
  >"$results/hotplug/interface.txt"
lspci -D -nn -vv >"$results/hotplug/lspci.txt" 2>/dev/null
ethtool "$hot_iface" >"$results/hotplug/ethtool.txt" 2>&1
touch /tmp/hotplug/go-1
wait_for 120 test -e /tmp/hotplug/ready-2
host remove hot
wait_for 30 sh -c "! grep -qx '${mac[hot]}' /sys/class/net/*/address"
ls /sys/class/net >"$results/hotplug/class-net-after.txt"
touch /tmp/hotplug/go-2
wait "$hotplug_host"
echo $? >"$results/hotplug/host.rc"
wait "$snapshot_copy"
