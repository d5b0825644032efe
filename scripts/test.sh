#!/usr/bin/env bash
# Builds everything and runs every test: unit, processor, real-time, the built plug-in through
# the framework's VST3/LV2 hosting, its exported symbols and LV2 description, the editor in a real
# window under a virtual display; the framework-free core and its tests again with GCC, and with
# the portable (non-SSE2) forms of the lane types; a smoke
# run of the benchmarks, then the sanitizer, thread-sanitizer and fuzz builds.
#   BRIMVALE_SKIP_SANITIZERS=1  skips the last step (for a quick local run)
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
bash scripts/setup.sh
bash scripts/build.sh build

jobs=$(nproc 2>/dev/null || echo 2)
xvfb-run -a -s "-screen 0 1280x800x24" \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

# The framework-free core and its tests once more with GCC (Debian's default compiler), warnings
# as errors, in a tree of its own: seconds, and the code stays clean for both compilers.
if command -v g++ >/dev/null; then
  gcc_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMVALE_JUCE=OFF -DBRIMVALE_BENCH=OFF -DBRIMVALE_WERROR=ON
            -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc)
  if command -v ccache >/dev/null; then
    gcc_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build-gcc "${gcc_args[@]}" >/dev/null
  cmake --build build-gcc
  ctest --test-dir build-gcc --output-on-failure -j "$jobs"
fi

# The portable forms of the SIMD lane types (what processors without SSE2 build) against the same
# core tests, bit-exact references included: a tree of its own, the core only.
portable_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMVALE_JUCE=OFF -DBRIMVALE_BENCH=OFF -DBRIMVALE_WERROR=ON
               "-DCMAKE_CXX_FLAGS=-DHVN_STEREO_LANES_SCALAR -DHVN_FLOAT4_SCALAR")
if command -v ccache >/dev/null; then
  portable_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-portable "${portable_args[@]}" >/dev/null
cmake --build build-portable
ctest --test-dir build-portable --output-on-failure -j "$jobs"

# Benchmarks are measurements, not tests: only check that they run.
for b in build/bench/brimvale_bench_*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.01 >/dev/null
done
echo "benchmarks ran"

if [ "${BRIMVALE_SKIP_SANITIZERS:-0}" != 1 ] && [ -f scripts/sanitize.sh ]; then
  bash scripts/sanitize.sh
fi

echo "all tests passed in $(( $(date +%s) - start )) s"
