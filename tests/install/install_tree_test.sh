#!/usr/bin/env bash
# Installs the build into a staging prefix, then uses it as a host's developer would: a C host
# built with the installed header and pkg-config file, and a CMake project that finds the
# package. Both hosts run against the staged component.
#   install_tree_test.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER "EXTRA_FLAGS"
set -euo pipefail
build="$1" source="$(cd "$2" && pwd)" version="$3" cc="$4" extra_flags="$5"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
libdir="$(dirname "$(find "$stage/usr" -name 'liblanprobe.so.*.*.*' | head -1)")"

fail() { echo "FAIL: $*" >&2; exit 1; }
for file in bin/lanprobe bin/lanprobe-console include/lanprobe/lanprobe.h share/man/man1/lanprobe.1 \
  share/bash-completion/completions/lanprobe lib/systemd/system/lanprobe-wol-server.service \
  lib/systemd/system/lanprobe-heartbeat@.service; do
  [ -e "$stage/usr/$file" ] || fail "$file not installed"
done
for file in liblanprobe.so "liblanprobe.so.${version%%.*}" "liblanprobe.so.$version" \
  libkorvex_dl.so libbmapi.so pkgconfig/lanprobe.pc cmake/lanprobe/lanprobeConfig.cmake; do
  [ -e "$libdir/$file" ] || fail "$file not in $libdir"
done
readelf -d "$libdir/liblanprobe.so.$version" | grep -q "SONAME.*\[liblanprobe.so.${version%%.*}\]" ||
  fail "liblanprobe.so has no versioned SONAME"

# The installed lanprobe finds its component from wherever the tree is.
"$stage/usr/bin/lanprobe" --version | grep -q "^component $version" ||
  fail "the installed lanprobe did not load the installed component"
# lanprobe serve starts the installed console beside it.
"$stage/usr/bin/lanprobe" serve --help | grep -q -- "--listen" ||
  fail "the installed lanprobe serve did not start lanprobe-console"

# A host built with pkg-config only.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion lanprobe)" = "$version" ] || fail "pkg-config version"
# shellcheck disable=SC2046,SC2086  # pkg-config's and the build's flags are word lists
"$cc" $extra_flags -Werror -Wall -o "$stage/tiny_host" "$source/tests/install/tiny_host.c" \
  $(pkg-config --cflags --libs lanprobe)
readelf -d "$stage/tiny_host" | grep -q "NEEDED.*\[liblanprobe.so.${version%%.*}\]" ||
  fail "the host does not need the versioned component"
work="$stage/work"
mkdir "$work"
(cd "$work" && LD_LIBRARY_PATH="$libdir" LANPROBE_SYSROOT="$source/tests/fixtures/empty-sysroot" \
  "$stage/tiny_host" "$version") || fail "the pkg-config host"

# A host built by CMake with find_package(lanprobe).
mkdir "$stage/cmake_host"
cat >"$stage/cmake_host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(cmake_host LANGUAGES C)
find_package(lanprobe $version REQUIRED CONFIG)
add_executable(tiny_host "$source/tests/install/tiny_host.c")
target_link_libraries(tiny_host PRIVATE lanprobe::lanprobe)
CMAKE
CC="$cc" CFLAGS="$extra_flags" cmake -S "$stage/cmake_host" -B "$stage/cmake_host/build" \
  -DCMAKE_PREFIX_PATH="$stage/usr" >/dev/null || fail "find_package(lanprobe)"
cmake --build "$stage/cmake_host/build" >/dev/null || fail "building against lanprobe::lanprobe"
(cd "$work" && LANPROBE_SYSROOT="$source/tests/fixtures/empty-sysroot" \
  "$stage/cmake_host/build/tiny_host" "$version") || fail "the CMake host"
echo "installed tree works"
