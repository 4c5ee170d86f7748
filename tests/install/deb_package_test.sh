#!/usr/bin/env bash
# Makes the .deb with CPack, unpacks it in a scratch root and runs lanprobe from there.
#   deb_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb="$(find "$scratch/out" -maxdepth 1 -name "lanprobe_${version}_*.deb" | head -1)"
[ -n "$deb" ] || fail "no .deb made"

# Its dependencies come from dpkg-shlibdeps: the C library and libpci at least.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libc6 libpci3 libstdc++6; do
  [[ "$depends" == *"$library"* ]] || fail "$library missing from Depends"
done
# libpq is loaded at run time, for a register in PostgreSQL only: recommended.
[[ "$(dpkg-deb -f "$deb" Recommends)" == *libpq5* ]] || fail "libpq5 missing from Recommends"

dpkg -x "$deb" "$scratch/root"
[ -x "$scratch/root/usr/bin/lanprobe" ] || fail "usr/bin/lanprobe not in the package"
output="$(cd "$scratch" && "$scratch/root/usr/bin/lanprobe" --version)" || fail "lanprobe --version"
echo "$output"
grep -q "^lanprobe $version$" <<<"$output" || fail "lanprobe's version"
grep -q "^component $version" <<<"$output" || fail "the component was not loaded from the package"
