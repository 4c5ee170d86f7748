#!/usr/bin/env bash
# The real-kernel test bed: boots Debian's kernel in QEMU on two machines in turn and runs the
# freshly built lanprobe there against the real drivers: "pcie", two e1000e behind PCI Express
# root ports in hot-plug slots and a virtio-net (guest.sh, judged by judge.py); then "wide", an
# adapter of every other kind QEMU emulates that the kernel drives, behind a PCI bridge, a PCI
# Express switch and on USB, with hot-plug (guest_wide.sh, judge_wide.py).
#
#   tests/vm/run.sh [--accel tcg|kvm]
#
# Installs what it needs with apt-get, builds lanprobe (scripts/setup.sh build) and caches the
# kernel and the initramfs under BUILD_DIR/vm (BUILD_DIR defaults to build). The results of
# the last run stay in BUILD_DIR/vm/results and BUILD_DIR/vm/results-wide. TCG is the
# default: nested KVM guests hang here.
# Exit status: 0 every check passed, 1 a check failed or the machine did not finish; when
# QEMU cannot start at all, one line says so and the status is 0.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(mkdir -p "${BUILD_DIR:-$root/build}" && cd "${BUILD_DIR:-$root/build}" && pwd)"
vm_dir="$build_dir/vm"
accel=tcg
while [ $# -gt 0 ]; do
  case "$1" in
    --accel) accel="${2:?--accel needs tcg or kvm}"; shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
started=$SECONDS

# QEMU and the kernel's tools for the host; the guest uses the host's own userland, so the
# tools it runs (ip, ethtool, lspci, tcpdump, python3) are installed here too.
packages=(qemu-system-x86 busybox-static kmod cpio ethtool pciutils iproute2 tcpdump python3)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null || true
fi
if ! command -v qemu-system-x86_64 >/dev/null ||
  ! echo quit | timeout 60 qemu-system-x86_64 -machine q35 -accel tcg -nodefaults \
    -display none -S -monitor stdio >/dev/null 2>&1; then
  echo "run.sh: skipped: QEMU cannot start a q35 machine here"
  exit 0
fi

BUILD_DIR="$build_dir" bash "$root/scripts/setup.sh" build

# Debian's current kernel: the package linux-image-amd64 depends on, unpacked once.
mkdir -p "$vm_dir/kernel"
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
package="$(kernel_package)"
if [ -z "$package" ]; then
  apt-get update -qq
  package="$(kernel_package)"
fi
[ -n "$package" ] || { echo "run.sh: no kernel package behind linux-image-amd64" >&2; exit 1; }
version="${package#linux-image-}"
modroot="$vm_dir/kernel/$version"
if [ ! -e "$modroot/lib/modules/$version/modules.dep" ]; then
  echo "Fetching $package"
  rm -rf "$modroot" "$vm_dir/kernel/download"
  mkdir -p "$vm_dir/kernel/download"
  (cd "$vm_dir/kernel/download" && apt-get download -q "$package" 2>/dev/null)
  dpkg-deb -x "$vm_dir/kernel/download/${package}_"*.deb "$modroot"
  rm -rf "$vm_dir/kernel/download"
  depmod -b "$modroot" "$version"
fi
kernel="$modroot/boot/vmlinuz-$version"

# The initramfs: busybox, the init script and the 9p transport's modules in load order.
initrd="$vm_dir/initramfs-$version.cpio.gz"
if [ ! -e "$initrd" ] || [ "$root/tests/vm/init" -nt "$initrd" ]; then
  staging="$vm_dir/initramfs"
  rm -rf "$staging"
  mkdir -p "$staging"/{bin,proc,sys,dev,newroot,modules}
  cp "$(command -v busybox)" "$staging/bin/busybox"
  cp "$root/tests/vm/init" "$staging/init"
  chmod 755 "$staging/init"
  for module in virtio_pci 9pnet_virtio 9p; do
    modprobe -d "$modroot" -S "$version" --show-depends "$module"
  done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' | while read -r path; do
    cp "$path" "$staging/modules/"
    basename "$path" >>"$staging/modules/order"
  done
  (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1 >"$initrd.tmp")
  mv "$initrd.tmp" "$initrd"
  rm -rf "$staging"
fi
echo "=== set-up took $((SECONDS - started)) s"

status=0
machine=(python3 "$root/tests/vm/bed.py" --build "$build_dir" --kernel "$kernel" --initrd "$initrd"
  --modroot "$modroot" --accel "$accel")
# A short boot first: without its guest script the machine must say so and power off.
"${machine[@]}" --results "$vm_dir/init-check" --init-check --timeout 120 || status=1
echo "=== the init check took $((SECONDS - started)) s since the start"
# The two machines one after the other: side by side on two cores, each slows the other down
# more than it waits. Each is judged as soon as it is done.
for layout in pcie wide; do
  results="$vm_dir/results"
  judge="$root/tests/vm/judge.py"
  if [ "$layout" = wide ]; then
    results="$vm_dir/results-wide"
    judge="$root/tests/vm/judge_wide.py"
  fi
  layout_status=0
  "${machine[@]}" --layout "$layout" --results "$results" || layout_status=1
  python3 "$judge" "$results" "$build_dir" || layout_status=1
  if [ "$layout_status" -ne 0 ]; then
    status=1
    echo "--- the guest's log ($results/guest.log), last lines:"
    tail -n 40 "$results/guest.log" 2>/dev/null || true
    echo "--- the console ($results/console.log), last lines:"
    tail -n 20 "$results/console.log" 2>/dev/null || true
  fi
  echo "=== the $layout machine done, $((SECONDS - started)) s since the start"
done
echo "=== the test bed took $((SECONDS - started)) s"
exit "$status"
