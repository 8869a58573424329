#!/usr/bin/env bash
# Installs this build to a temporary prefix, builds the outside client there
# twice (find_package and pkg-config), and runs both with no environment but
# HUBRIX_HOME: an installed driver, loaded by path, measures in emulation.
#   InstallTest.sh <build dir> <client source dir> <compiler> <flags...>
set -euo pipefail
build=$1 client=$2 cxx=$3
flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(cd "$prefix" && ls -d lib*/libhubrix.so.1 | xargs dirname)
driver=$prefix/$libdir/hubrix/drivers/Kelrodd/Kelrodd.so

# Versioned libraries with their links, run paths relative to each file.
for lib in hubrix hubrix-platform; do
  [[ -L $prefix/$libdir/lib$lib.so && -L $prefix/$libdir/lib$lib.so.1 && -f $prefix/$libdir/lib$lib.so.1.0.0 ]] ||
    fail "lib$lib.so is not installed as lib$lib.so -> .so.1 -> .so.1.0.0"
  readelf -d "$prefix/$libdir/lib$lib.so.1.0.0" | grep -q "Library soname: \[lib$lib.so.1\]" ||
    fail "lib$lib.so.1.0.0 has no soname lib$lib.so.1"
done
readelf -d "$prefix/$libdir/libhubrix.so.1.0.0" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "libhubrix has no \$ORIGIN run path"
readelf -d "$driver" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./\.\./\.\.\]' || fail "the driver has no run path to $libdir"
readelf -d "$prefix/bin/hubrix-example" | grep -q "R.*PATH.*\[\$ORIGIN/\.\./$libdir\]" || fail "the example has no run path"
# Nothing of the tests is installed.
if grep -E -i '(_tests|test-support|sim-|/sim/)' "$build/install_manifest.txt" >/dev/null; then
  fail "test files installed: $(grep -E -i '(_tests|test-support|sim-|/sim/)' "$build/install_manifest.txt" | head -3)"
fi

run() {  # run <program> <driver>: no environment but HUBRIX_HOME
  mkdir -p "$work/home"
  env -i HUBRIX_HOME="$work/home" "$1" "$2"
}

# 1. find_package(Hubrix)
cmake -S "$client" -B "$work/cmake-client" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/client.log" 2>&1 || { cat "$work/client.log"; fail "configuring the client"; }
cmake --build "$work/cmake-client" >>"$work/client.log" 2>&1 || { cat "$work/client.log"; fail "building the client"; }
out=$(run "$work/cmake-client/hubrix-client" "$driver") || fail "find_package client: $out"
[[ $out == *"result 0, 40 values"* ]] || fail "find_package client printed: $out"

# 2. pkg-config
read -r -a pc <<<"$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs hubrix)"
# shellcheck disable=SC2086
"$cxx" -std=c++20 $flags "$client/HubrixClient.cpp" "${pc[@]}" -o "$work/pc-client" ||
  fail "building the pkg-config client"
out=$(run "$work/pc-client" "$driver") || fail "pkg-config client: $out"
[[ $out == *"result 0, 40 values"* ]] || fail "pkg-config client printed: $out"

# 3. A library the loader cannot take: the wrapper answers 0 and the loader's reason is there.
mkdir -p "$work/alone/Broken"
echo "not a library" >"$work/alone/Broken/Broken.so"
out=$(run "$work/pc-client" "$work/alone/Broken/Broken.so") && fail "a truncated driver loaded"
[[ $out == "load failed: "*Broken.so* ]] || fail "no loader message: $out"

echo "installed tree: ok"
