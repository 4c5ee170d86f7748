#!/usr/bin/env bash
# Sets up a Debian machine for lanprobe, builds it, and runs the main job, the tests or the fuzzers.
#
#   scripts/setup.sh run  [lanprobe arguments]            build lanprobe and the libraries it
#                                                         loads (no tests), then list this
#                                                         machine's adapters
#   scripts/setup.sh test [--sanitize | --tsan | --release] [--no-vm]
#                                                         build, then run every test: the suites,
#                                                         then (plain build only, unless --no-vm)
#                                                         the real-kernel test bed (tests/vm/run.sh)
#   scripts/setup.sh build [--sanitize | --tsan | --release] [--bench]
#   scripts/setup.sh fuzz [--seconds N] [--jobs N]        build with clang for fuzzing, then run
#                                                         each fuzz target N seconds (default 30)
#                                                         on its corpus, N at a time (default 1)
#
# --release builds with CMake's Release type (-O3, no debug information) instead of -O2 -g.
# BUILD_DIR overrides the build directory (default: build; build-asan, build-tsan, build-release
# or build-fuzz).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"
[ $# -gt 0 ] && shift

sanitize=OFF
tsan=OFF
bench=OFF
build_type=RelWithDebInfo
fuzz_seconds=30
fuzz_jobs=1
vm=ON
if [ "$mode" != run ]; then
  while [ $# -gt 0 ]; do
    case "$1" in
      --sanitize) sanitize=ON ;;
      --tsan) tsan=ON ;;
      --bench) bench=ON ;;
      --release) build_type=Release ;;
      --no-vm) vm=OFF ;;
      --seconds) fuzz_seconds="${2:?--seconds needs a number}"; shift ;;
      --jobs) fuzz_jobs="${2:?--jobs needs a number}"; shift ;;
      *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done
fi
default_dir=build
[ "$sanitize" = ON ] && default_dir=build-asan
[ "$tsan" = ON ] && default_dir=build-tsan
[ "$build_type" = Release ] && default_dir=build-release
[ "$mode" = fuzz ] && default_dir=build-fuzz
build_dir="${BUILD_DIR:-$root/$default_dir}"

# Debian packages the build and the tests need; installed only when missing.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev googletest iproute2 libpci-dev hwdata
  libcli11-dev nlohmann-json3-dev libboost-dev libssl-dev libpq-dev)
# The tests of the installed product (the .deb's dependencies through dpkg-shlibdeps and file,
# the man page's check), of the JSON output against its schema, and of the web console in a
# headless browser driven over its DevTools protocol.
[ "$mode" = test ] && packages+=(dpkg-dev file groff-base python3-jsonschema chromium python3-websocket)
# The tests of the shared register and run history start a private PostgreSQL server; libpq's
# header (libpq-dev) is needed by every build.
[ "$mode" = test ] && packages+=(postgresql)
[ "$bench" = ON ] && packages+=(libbenchmark-dev libpugixml-dev lshw)
# clang with its run-time libraries, libFuzzer among them.
[ "$mode" = fuzz ] && packages+=(clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    if [ "$mode" = fuzz ]; then
      echo "setup.sh: skipping the fuzz targets: ${missing[*]} not installed (run as root)" >&2
      exit 0
    fi
    echo "setup.sh: run as root to install packages" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# -O2 with debug information for every build, benchmarks included; --release is -O3 without.
# The sanitizer and fuzzing builds use -O1 and line tables only: what the sanitizers
# recommend, and much quicker to compile.
flags=()
if [ "$sanitize" = ON ] || [ "$tsan" = ON ] || [ "$mode" = fuzz ]; then
  flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
fi
if [ "$mode" = fuzz ]; then
  # The fuzz targets only: the test suites run in the other builds.
  flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLANPROBE_BUILD_FUZZ=ON
    -DLANPROBE_BUILD_TESTS=OFF)
fi
# ccache, where installed, keeps rebuilds and other checkouts of the tree cheap; paths are made
# relative to the checkout so that two checkouts share its entries.
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${flags[@]}" \
  -DLANPROBE_SANITIZE="$sanitize" -DLANPROBE_TSAN="$tsan" -DLANPROBE_BUILD_BENCH="$bench" >/dev/null
# The main job needs only the CLI, the component and the companion libraries it loads; the
# test suites, most of the build, wait for `setup.sh test`, which builds them in the same
# directory.
targets=()
[ "$mode" = run ] && targets=(--target lanprobe_cli lanprobe korvex_dl bmapi)
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"

case "$mode" in
  build) ;;
  run) exec "$build_dir/lanprobe" "${@:-id}" ;;
  test)
    ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
    # The bed boots a kernel under emulation for a few minutes; the plain build is enough.
    if [ "$vm" = ON ] && [ "$sanitize" = OFF ] && [ "$tsan" = OFF ] && [ "$build_type" != Release ]; then
      BUILD_DIR="$build_dir" bash "$root/tests/vm/run.sh"
    fi
    ;;
  fuzz) exec bash "$root/tests/fuzz/run_fuzzers.sh" "$build_dir" "$fuzz_seconds" "$fuzz_jobs" ;;
  *) echo "setup.sh: unknown mode $mode (run, test, build or fuzz)" >&2; exit 2 ;;
esac
