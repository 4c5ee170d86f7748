#!/bin/bash
# Makes a sysroot in which real adapters of this machine read as Broadcom functions.
#
#   broadcom_sysroot.sh SNAPSHOT DIR INTERFACE[,INTERFACE...] [DEVICE_ID]
#
# SNAPSHOT is a copy of this machine's sysfs by tests/fixtures/snapshot_sysfs.py; DIR receives
# a copy of it without the interfaces that have left this namespace since. The PCI function of
# each INTERFACE then says vendor 0x14e4 and DEVICE_ID (default 1659, a BCM5721) in its `vendor`
# and `device` files and in its configuration header; everything else stays as the kernel gave
# it.
# The state files of every interface (address, carrier, speed, duplex, operstate) become links
# to the live ones, so link changes show through and the interfaces count as live (their IP
# addresses are taken). The interface keeps its real name, so requests by name reach the real
# driver. Prints the PCI address of each function made Broadcom, one a line. Shell rather than Python: the
# test machine starts Python slowly.
set -eu

[ $# -ge 3 ] && [ $# -le 4 ] || { sed -n 4p "$0" >&2; exit 2; }
snapshot="$1" root="$2" interface="$3" device="${4:-1659}"
[ -e "$root" ] && { echo "broadcom_sysroot.sh: $root exists; not touched" >&2; exit 1; }
if ! [[ "$device" =~ ^[0-9a-fA-F]{4}$ ]]; then
  echo "broadcom_sysroot.sh: bad device id $device" >&2
  exit 2
fi

cp -a "$snapshot" "$root"
root="$(cd "$root" && pwd -P)"
for entry in "$root"/sys/class/net/*; do
  name="$(basename "$entry")"
  if [ ! -e "/sys/class/net/$name" ]; then
    rm "$entry"
    continue
  fi
  copied="$(readlink -f "$entry")"
  for file in address carrier speed duplex operstate; do
    [ -e "/sys/class/net/$name/$file" ] && ln -sfn "/sys/class/net/$name/$file" "$copied/$file"
  done
done

for name in ${interface//,/ }; do
  function="$(readlink -f "$root/sys/class/net/$name/device")"
  # A virtio interface hangs below the virtio device; the PCI function is its parent.
  case "$(basename "$function")" in virtio*) function="$(dirname "$function")" ;; esac
  case "$function" in
    "$root"/sys/devices/*) ;;
    *) echo "broadcom_sysroot.sh: $name has no PCI function in the copy" >&2; exit 1 ;;
  esac
  printf '0x14e4\n' >"$function/vendor"
  printf '0x%s\n' "${device,,}" >"$function/device"
  if [ -f "$function/config" ]; then
    # Vendor and device ids open the configuration header, little-endian.
    printf "\\xe4\\x14\\x${device:2:2}\\x${device:0:2}" |
      dd of="$function/config" bs=1 count=4 conv=notrunc status=none
  fi
  basename "$function"
done
