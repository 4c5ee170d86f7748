#!/usr/bin/env bash
# Sets up a Debian machine for lanprobe, builds it, and runs the main job or the tests.
#
#   scripts/setup.sh run  [lanprobe arguments]   build, then list this machine's adapters
#   scripts/setup.sh test [--sanitize | --tsan]  build, then run every test
#   scripts/setup.sh build [--sanitize | --tsan] [--bench]
#
# BUILD_DIR overrides the build directory (default: build; build-asan or build-tsan).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"
[ $# -gt 0 ] && shift

sanitize=OFF
tsan=OFF
bench=OFF
if [ "$mode" != run ]; then
  for arg in "$@"; do
    case "$arg" in
      --sanitize) sanitize=ON ;;
      --tsan) tsan=ON ;;
      --bench) bench=ON ;;
      *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
    esac
  done
fi
default_dir=build
[ "$sanitize" = ON ] && default_dir=build-asan
[ "$tsan" = ON ] && default_dir=build-tsan
build_dir="${BUILD_DIR:-$root/$default_dir}"

# Debian packages the build and the tests need; installed only when missing.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev googletest iproute2 libpci-dev hwdata
  libcli11-dev nlohmann-json3-dev)
[ "$bench" = ON ] && packages+=(libbenchmark-dev libpugixml-dev lshw)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: run as root to install packages" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# -O2 with debug information for every build, benchmarks included. The sanitizer builds
# use -O1 and line tables only: what the sanitizers recommend, and much quicker to compile.
flags=()
if [ "$sanitize" = ON ] || [ "$tsan" = ON ]; then
  flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
fi
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" \
  -DLANPROBE_SANITIZE="$sanitize" -DLANPROBE_TSAN="$tsan" -DLANPROBE_BUILD_BENCH="$bench" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

case "$mode" in
  build) ;;
  run) exec "$build_dir/lanprobe" "${@:-id}" ;;
  test) ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" ;;
  *) echo "setup.sh: unknown mode $mode (run, test or build)" >&2; exit 2 ;;
esac
