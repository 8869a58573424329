#!/bin/sh
# Builds the libFuzzer programs with clang (ASan + UBSan) in build/fuzz-clang
# and runs each target for a while on a working corpus seeded from
# fuzz/corpus/<target>/ and the build's generated seeds.  Crashes are left as
# build/fuzz-clang/fuzz/run/<target>/crash-* (replay one with
# build/dev/bin/fuzz_<target>_replay --mutations 0 <file>).
#
#   fuzz/run-libfuzzer.sh [seconds per target] [target...]
set -eu
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-registry ini res dialog menu string_block version ltf}
build=build/fuzz-clang
rt=$(dirname "$(clang -print-file-name=libclang_rt.asan-x86_64.so)")
# Shared libraries take the sanitizer runtime from its shared form, so that
# they link with --no-undefined and share the program's coverage callbacks.
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -shared-libsan"
link="-fsanitize=address,undefined -shared-libsan -Wl,-rpath,$rt"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHUBRIX_FUZZ=ON -DHUBRIX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$san" -DCMAKE_C_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" >/dev/null
set --
for t in $targets; do set -- "$@" "fuzz_$t"; done
cmake --build "$build" --target "$@"
for t in $targets; do
  run=$build/fuzz/run/$t
  mkdir -p "$run/corpus"
  for seeds in fuzz/corpus/$t $build/fuzz/corpus/$t; do
    [ -d "$seeds" ] && cp -n "$seeds"/* "$run/corpus/" 2>/dev/null || true
  done
  echo "== $t (${secs}s)"
  # libFuzzer brings libstdc++ in ahead of the shared sanitizer runtime.
  (cd "$run" && ASAN_OPTIONS=verify_asan_link_order=0 "../../../bin/fuzz_$t" -max_total_time="$secs" -timeout=10 -print_final_stats=1 \
     corpus >fuzz.log 2>&1) || echo "   $t FAILED: see $run/fuzz.log"
  tail -n 3 "$run/fuzz.log"
done
